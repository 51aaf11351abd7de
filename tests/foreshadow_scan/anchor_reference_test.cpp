/*
 * Checks how a reference in a model's reply, given by anchor number, part number, quote or a mix
 * of them, is turned into a passage of the source. The tests split chapters into a source, take
 * the parts of its windows and resolve references against those parts. A table covers the JSON
 * form, where a failure carries a fault number; the later tests call the resolver directly for the
 * length limit on quotes and for anchors that two parts share.
 */
#include "foreshadow_scan/protocol/anchor_reference.h"

#include <gtest/gtest.h>

#include "scan_fixture.h"
#include "text/utf8.h"

namespace quillstead::ai::foreshadow {
namespace {

using json::Json;

// Offsets count UTF-16 units from the start of the chapter, so a Han character adds one. The quote
// is the source's own text, which may differ from the one in the reply.
struct Want {
  std::int64_t chapter = 0;
  std::string quote;
  std::uint64_t start = 0;
};

TEST(AnchorReference, ResolvesAnchorsPartsAndQuotes) {
  const auto run = scan_testing::two_chapters();
  const auto source = split_scan_source(run);
  const auto parts = window_parts(source, 0);
  ASSERT_EQ(parts.size(), 2u);
  struct Case {
    const char* item;
    std::optional<Want> want;
    ReplyFault fault = 0;
  };
  // In the failing rows, fault 3 marks a well-formed item that finds no passage and fault 2 one of
  // the wrong shape, such as 1.0, a negative number or two spellings of the anchor key that
  // disagree. In the passing rows, spaces and punctuation in a quote do not count: 钥匙，一直 finds
  // 钥匙一直 two characters into anchor 4, which starts at 4, hence 6.
  const Case cases[] = {
      {R"({"anchorId":"1"})", Want{11, "她没有走那条路。", 9}},
      {R"({"anchorId":"4","anchor_id":4,"quote":null})", Want{12, "原来钥匙一直在窗台上。", 4}},
      {R"({"anchorId":4,"quote":" 钥匙一直 "})", Want{12, "钥匙一直", 6}},
      {R"({"anchorId":4,"partId":1,"quote":"钥匙，一直"})", Want{12, "钥匙一直", 6}},
      {R"({"quote":"那条路"})", Want{11, "那条路", 13}},
      {R"({"partId":1,"quote":"一直在 窗台"})", Want{12, "一直在窗台", 8}},
      {R"({"anchorId":4,"partId":0})", std::nullopt, 3},
      {R"({"quote":"窗台"})", std::nullopt, 3},
      {R"({"anchorId":99})", std::nullopt, 3},
      {R"({"anchorId":1,"quote":"门开了"})", std::nullopt, 3},
      {R"({"partId":7,"quote":"那条路"})", std::nullopt, 3},
      {R"({})", std::nullopt, 3},
      {R"({"quote":"  "})", std::nullopt, 3},
      {R"({"anchorId":1.0})", std::nullopt, 2},
      {R"({"anchorId":1,"anchor_id":2})", std::nullopt, 2},
      {R"({"anchorId":-1})", std::nullopt, 2},
      {R"({"partId":"x","anchorId":1})", std::nullopt, 2},
      {R"({"anchorId":1,"quote":5})", std::nullopt, 2},
      {R"("她没有走那条路")", std::nullopt, 2},
  };
  for (const Case& c : cases) {
    const auto got = read_anchor_reference(Json::parse(c.item), parts);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.item;
      EXPECT_EQ(got->chapter_id, c.want->chapter) << c.item;
      EXPECT_EQ(got->quote, c.want->quote) << c.item;
      EXPECT_EQ(got->start_offset, c.want->start) << c.item;
      EXPECT_EQ(got->end_offset, c.want->start + text::utf16_length(c.want->quote)) << c.item;
    } else {
      ASSERT_FALSE(got.has_value()) << c.item;
      EXPECT_EQ(got.error(), c.fault) << c.item;
    }
  }
}

TEST(AnchorReference, QuotesLongerThan150CharactersAreNotSearched) {
  std::string content;
  // The 200 characters all differ, so a quote can match at one place, and each takes three UTF-8
  // bytes, so cutting at 150 * 3 never splits one.
  for (char32_t c = 0x4E00; c < 0x4E00 + 200; ++c) text::append_utf8(content, c);
  const std::vector<PickedChapter> run = {{1, "章", content}};
  const auto source = split_scan_source(run);
  const auto parts = window_parts(source, 0);
  const std::string q150 = content.substr(0, 150 * 3);
  const std::string q151 = content.substr(0, 151 * 3);
  const auto found = resolve_anchor_reference(parts, std::nullopt, std::nullopt, q150);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->end_offset, 150u);
  EXPECT_FALSE(resolve_anchor_reference(parts, std::nullopt, std::nullopt, q151).has_value());
}

TEST(AnchorReference, APassageInsideItsPartWinsOverOneInALeadIn) {
  // One long chapter cut into two parts: the second part's lead-in repeats
  // the first part's last anchors.
  std::string content;
  for (int i = 0; i < 800; ++i) content += "句子" + std::to_string(i) + "。";
  const std::vector<PickedChapter> run = {{1, "章", content}};
  const auto source = split_scan_source(run);
  ASSERT_GE(source.chapters[0].anchors.size(), 2u);
  std::vector<RequestPart> parts;
  for (std::size_t w = 0; w < source.windows.size(); ++w)
    for (auto& p : window_parts(source, w)) parts.push_back(p);
  ASSERT_GE(parts.size(), 2u);
  const RequestPart& second = parts[1];
  ASSERT_LT(second.part.first_anchor, second.part.end_anchor);
  ASSERT_GT(second.anchors.front().start, 0u) << "the second part must show a lead-in";
  const std::uint64_t lead = second.anchors.front().number;
  // The lead-in anchor ends before the second part's own text; the first
  // part holds it as its own, in whichever order the parts come.
  for (bool reversed : {false, true}) {
    std::vector<RequestPart> order = {parts[0], parts[1]};
    if (reversed) std::swap(order[0], order[1]);
    const auto got = resolve_anchor_reference(order, lead, std::nullopt, std::nullopt);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->part_number, parts[0].part_number) << reversed;
    EXPECT_TRUE(got->ends_in_part) << reversed;
  }
}

}  // namespace
}  // namespace quillstead::ai::foreshadow
