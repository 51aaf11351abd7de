/*
 * Follows chapter text through the steps that prepare it for the model. Chapters are cut into
 * numbered anchors, anchors are grouped into parts with a cost limit, and parts are packed into
 * windows. window_parts then picks what one request shows, if need be only up to a cut, and
 * source_json writes it out. In the other direction, find_quote turns words from an answer back
 * into an exact passage. Positions are kept both in UTF-8 bytes, for slicing, and in UTF-16 units,
 * for the reported offsets, so the tests mix characters of different widths.
 */
#include "foreshadow_scan/source/scan_source.h"

#include <gtest/gtest.h>

#include "json/value.h"

namespace quillstead::ai::foreshadow {
namespace {

// start and end are byte offsets into the chapter's content, with end not included.
std::vector<std::string> anchor_texts(const ScanSource& source, std::size_t place) {
  std::vector<std::string> out;
  for (const auto& a : source.chapters[place].anchors)
    out.push_back(source.input[place].content.substr(a.start, a.end - a.start));
  return out;
}

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(ScanAnchors, SentencesKeepTheirClosingMarksAndBreaks) {
  struct Case {
    std::string content;
    std::vector<std::string> anchors;
  };
  // In these cases the anchors joined together give back the whole content. Closing marks and
  // white space after a sentence stay with it, and leading space stays with the first anchor. An
  // ASCII full stop also ends a sentence, even inside 3.14.
  const std::vector<Case> cases = {
      {"他说：“走吧。”她点头。", {"他说：“走吧。”", "她点头。"}},
      {"3.14", {"3.", "14"}},
      {"第一段。\n\n　　第二段", {"第一段。\n\n　　", "第二段"}},
      {"真的？！……好", {"真的？！……", "好"}},
      {"  前面有空格。后", {"  前面有空格。", "后"}},
      {"结尾空白。 \n", {"结尾空白。 \n"}},
  };
  for (const auto& c : cases) {
    const std::vector<PickedChapter> run = {{1, "章", c.content}};
    const auto source = split_scan_source(run);
    EXPECT_EQ(anchor_texts(source, 0), c.anchors) << c.content;
  }
}

TEST(ScanAnchors, LongRunsAreCutAt110CharactersAndCountUtf16) {
  // The first chapter has no sentence mark, so 250 characters become 110, 110 and 30. The second
  // has 110 characters before 尾, which is left to a second anchor.
  const std::vector<PickedChapter> run = {{1, "章", repeat("字", 250)},
                                          {2, "二", "😀" + repeat("字", 109) + "尾"}};
  const auto source = split_scan_source(run);
  const auto& a = source.chapters[0].anchors;
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].end - a[0].start, 110u * 3);
  EXPECT_EQ(a[1].end - a[1].start, 110u * 3);
  EXPECT_EQ(a[2].end - a[2].start, 30u * 3);
  // The same position is byte 330 but unit 110, as each character takes three bytes and one UTF-16
  // unit.
  EXPECT_EQ(a[1].start_units, 110u);
  EXPECT_EQ(a[2].number, 2u);
  // The emoji is one character of the 110 but two UTF-16 units.
  const auto& b = source.chapters[1].anchors;
  ASSERT_EQ(b.size(), 2u);
  // Numbering does not restart with a chapter: 0 to 2 were used by the first.
  EXPECT_EQ(b[0].number, 3u);
  EXPECT_EQ(b[1].start_units, 111u);
}

TEST(ScanAnchors, CostCountsEscapesAndTheNumbersDigits) {
  // Ten equal anchors: numbers 0–9 cost one digit, 10 costs two.
  std::string text = repeat("a。", 11);
  const std::vector<PickedChapter> run = {{1, "章", text},
                                          {2, "",
                                           "\"\\\t\x01"
                                           "é中😀"}};
  const auto source = split_scan_source(run);
  const auto& p = source.chapters[0].cost_prefix;
  // The prefix starts with 0 and has one more entry per anchor, so the cost of a range is the
  // difference of two entries.
  ASSERT_EQ(p.size(), 12u);
  // One byte for a, three for 。, one for the digit and a fixed 6 make 11; the anchor numbered 10
  // costs 12.
  EXPECT_EQ(p[1] - p[0], 1u + 3 + 1 + 6);
  EXPECT_EQ(p[11] - p[10], 1u + 3 + 2 + 6);
  // " 2, \ 2, tab 2, U+0001 6, é 2, 中 3, 😀 4; number 11: two digits.
  EXPECT_EQ(source.chapters[1].cost_prefix.back(), 21u + 2 + 6);
  EXPECT_EQ(json_escaped_length("\"\\\t\x01"
                                "é中😀"),
            21u);
}

TEST(ScanParts, BlankChaptersMakeNothingAndNumbersRunOn) {
  const std::vector<PickedChapter> run = {
      {1, "一", "第一章。"}, {2, "二", " \n　"}, {3, "三", ""}, {4, "四", "第四章。"}};
  const auto source = split_scan_source(run);
  EXPECT_TRUE(source.chapters[1].anchors.empty());
  // Even a chapter without anchors has the leading 0, so taking differences or the last entry
  // still works.
  EXPECT_EQ(source.chapters[1].cost_prefix, std::vector<std::uint64_t>{0});
  ASSERT_EQ(source.windows.size(), 1u);
  const auto& parts = source.windows[0].parts;
  ASSERT_EQ(parts.size(), 2u);
  // Part numbers skip blank chapters and stay consecutive, while place remains the index in the
  // input: part 1 is at place 3.
  EXPECT_EQ(parts[1].number, 1u);
  EXPECT_EQ(parts[1].place, 3u);
  EXPECT_EQ(source.chapters[3].anchors[0].number, 1u);
  // Four characters from each of the two written chapters; the white space of the second is not
  // counted.
  EXPECT_EQ(source.visible_chars, 8u);
}

TEST(ScanParts, ALongChapterSplitsWithinTheBudgetWithLeadIns) {
  // 40-character sentences cost 40×3 + 3 + digits + 6: about 20000 in 150.
  std::string text;
  for (int i = 0; i < 150; ++i) text += repeat("字", 39) + "。";
  const std::vector<PickedChapter> run = {{1, "长章", text}};
  const auto source = split_scan_source(run);
  const auto& chapter = source.chapters[0];
  std::vector<ScanPart> parts;
  for (const auto& w : source.windows)
    for (const auto& part : w.parts) parts.push_back(part);
  // Each sentence has 120 bytes, plus 6 and its digits: 127, 128 or 129. The 150 together cost
  // 19240, more than two parts of 8500 can hold.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].first_anchor, 0u);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto& part = parts[i];
    // A part's own text begins where the previous part ended. first_anchor may be smaller, because
    // it includes the lead-in.
    const std::size_t own = i == 0 ? 0 : parts[i - 1].end_anchor;
    EXPECT_EQ(part.own_start, chapter.anchors[own].start);
    EXPECT_LE(chapter.cost_prefix[part.end_anchor] - chapter.cost_prefix[own], 8500u);
    if (i > 0) {
      // The lead-in: the anchors reaching into the last 604 bytes.
      EXPECT_GT(chapter.anchors[part.first_anchor].end, part.own_start - 604);
      EXPECT_LE(chapter.anchors[part.first_anchor - 1].end, part.own_start - 604);
      // Five sentences cover 600 of the 604 bytes. The last 4 reach into a sixth, and anchors are
      // taken whole.
      EXPECT_EQ(own - part.first_anchor, 6u);  // 604 bytes of 120-byte sentences
    }
  }
  EXPECT_EQ(parts.back().end_anchor, chapter.anchors.size());
  // The second part's lead-in repeats the first's end and is not charged again.
  ASSERT_EQ(source.windows.size(), 1u);
  // Each of the three parts adds 160 and the six bytes of its title to the anchors' cost. That
  // makes 498 + 19240 = 19738, so they fit in one window.
  EXPECT_EQ(source.windows[0].cost, 3 * (6 + 160) + chapter.cost_prefix.back());
}

TEST(ScanWindows, FivePartsAtMostAndTheBudgetOpensANewWindow) {
  std::vector<PickedChapter> six;
  for (int i = 1; i <= 6; ++i) six.push_back({i, "章", "短短一句。"});
  // The six chapters are tiny, so it is the limit of five parts that closes the first window, not
  // the cost.
  const auto source = split_scan_source(six);
  ASSERT_EQ(source.windows.size(), 2u);
  EXPECT_EQ(source.windows[0].parts.size(), 5u);
  EXPECT_EQ(source.windows[1].parts.size(), 1u);
  EXPECT_EQ(source.windows[1].parts[0].place, 5u);

  // Three chapters of about 8400 each: the third would pass 24000.
  std::vector<PickedChapter> big;
  for (int i = 1; i <= 3; ++i) big.push_back({i, "章", repeat(repeat("字", 39) + "。", 66)});
  const auto wide = split_scan_source(big);
  ASSERT_EQ(wide.windows.size(), 2u);
  // The first two chapters cost 8438 and 8480, with 163 more each for title and part: 17244
  // together. The next part, at more than 8000, no longer fits.
  EXPECT_EQ(wide.windows[0].parts.size(), 2u);
  EXPECT_LE(wide.windows[0].cost, 24000u);
}

class LeadInSource : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text;
    // The digit makes neighbouring sentences differ while their length stays the same, 118 bytes.
    for (int i = 0; i < 150; ++i) text += repeat("字", 38) + std::to_string(i % 10) + "。";
    // A second chapter too large to share the window, so the last part of
    // chapter 1 opens a window of its own.
    run = {{1, "长章", text}, {2, "后章", repeat(repeat("文", 39) + "。", 190)}};
    source = split_scan_source(run);
  }
  std::vector<PickedChapter> run;
  ScanSource source;
};

TEST_F(LeadInSource, ALeadInIsShownOncePerRequest) {
  const auto parts = window_parts(source, 0);
  ASSERT_GE(parts.size(), 2u);
  ASSERT_EQ(parts[0].part.place, 0u);
  ASSERT_EQ(parts[1].part.place, 0u);
  const auto json = source_json(parts);
  const auto& second = json[1]["anchors"];
  // The second part starts its anchors after its own start: the lead-in was
  // shown by the first part.
  ASSERT_FALSE(second.empty());
  // The lead-in is within the part's range but missing from its JSON, because the same request has
  // already shown it. This check makes sure the test has a lead-in to leave out.
  ASSERT_LT(parts[1].part.first_anchor, parts[0].part.end_anchor);  // it has a lead-in
  EXPECT_EQ(second[0][0].get<std::uint64_t>(),
            source.chapters[0].anchors[parts[0].part.end_anchor].number);
  // These 13 bytes show that anchors is the first key and opens with a nested array.
  EXPECT_EQ(json::compact_text(json[0]).substr(0, 13), "{\"anchors\":[[");
  EXPECT_EQ(json[0]["chapterOrder"], 1);
  EXPECT_EQ(json[0]["title"], "长章");

  // A window that opens with a continuing part shows its lead-in.
  std::size_t opener = source.windows.size();
  for (std::size_t w = 1; w < source.windows.size(); ++w) {
    const auto& p = source.windows[w].parts[0];
    if (p.place == 1 && p.first_anchor < source.chapters[1].anchors.size() && p.own_start > 0) {
      opener = w;
      break;
    }
  }
  ASSERT_LT(opener, source.windows.size());
  const auto opened = window_parts(source, opener);
  const auto opened_json = source_json(opened);
  const auto& lead = opened[0];
  EXPECT_LT(lead.anchors.front().start, lead.part.own_start);
  // shown covers the lead-in as well, and here it equals the number of anchors written.
  EXPECT_EQ(opened_json[0]["anchors"].size(), lead.shown);
}

TEST_F(LeadInSource, ACutLeavesOutLaterPartsAndShortensTheAnchor) {
  const auto all = window_parts(source, 0);
  ASSERT_GE(all.size(), 2u);
  // At the start of the second part's own text: only the first part is left.
  const auto at_own = window_parts(source, 0, CutPosition{0, all[1].part.own_start});
  ASSERT_EQ(at_own.size(), 1u);
  EXPECT_EQ(at_own[0].part_number, all[0].part_number);
  // In the middle of an anchor: its text ends at the cut.
  const auto& a = all[0].anchors[3];
  // Six bytes are two characters of three bytes, so the cut falls between characters and the
  // shortened text is 字字.
  const std::size_t mid = a.start + 6;
  const auto cut = window_parts(source, 0, CutPosition{0, mid});
  ASSERT_EQ(cut.size(), 1u);
  // Anchors 0 to 3 are shown, the last one cut short; limit records where the text ends.
  EXPECT_EQ(cut[0].shown, 4u);
  EXPECT_EQ(cut[0].limit, mid);
  const auto json = source_json(cut);
  EXPECT_EQ(json[0]["anchors"][3][1], "字字");
  // A cut in an earlier chapter leaves out the parts of later ones.
  const std::size_t later = source.windows.size() - 1;
  EXPECT_TRUE(window_parts(source, later, CutPosition{0, 10}).empty());
}

// For sources that fit in one part. If there is none, at(0) throws instead of reading past the
// end.
RequestPart only_part(const ScanSource& source) {
  auto parts = window_parts(source, 0);
  EXPECT_EQ(parts.size(), 1u);
  return parts.at(0);
}

TEST(FindQuote, ExactAmbiguousAndLenient) {
  const std::vector<PickedChapter> run = {
      {5, "第五章 钥匙", "哈哈哈。她听见他说：“走吧。”就跟上了。"}};
  const auto source = split_scan_source(run);
  const auto part = only_part(source);
  const std::size_t end = run[0].content.size();

  // 哈哈 fits at offsets 0 and 1 of 哈哈哈. Overlapping places count separately, so the quote is
  // ambiguous.
  EXPECT_EQ(find_quote(part, 0, end, "哈哈", false).error(), QuoteMiss::Ambiguous);
  EXPECT_EQ(find_quote(part, 0, end, "她说", false).error(), QuoteMiss::NotFound);

  auto exact = find_quote(part, 0, end, "就跟上了", false);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->quote, "就跟上了");
  // Offsets are half-open: four characters from 15 to 19. The anchor is 2 because 哈哈哈。 and the
  // spoken sentence come first.
  EXPECT_EQ(exact->start_offset, 15u);
  EXPECT_EQ(exact->end_offset, 19u);
  EXPECT_EQ(exact->chapter_title, "第五章 钥匙");
  EXPECT_EQ(exact->chapter_id, 5);
  EXPECT_EQ(exact->anchor_number, 2u);

  EXPECT_EQ(find_quote(part, 0, end, "他说走吧", false).error(), QuoteMiss::NotFound);
  // The lenient search compares without punctuation but returns the original text between the
  // first and last matching characters. The marks in between come back; the closing 。” does not.
  auto lenient = find_quote(part, 0, end, "他说走吧", true);
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->quote, "他说：“走吧");
  EXPECT_EQ(lenient->start_offset, 7u);

  // The key is every significant character of the stretch: the whole
  // stretch, trimmed.
  const std::size_t from = run[0].content.find("他");
  const std::size_t to = run[0].content.find("就");
  auto whole = find_quote(part, from, to, "他说走吧", true);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->quote, "他说：“走吧。”");

  // Without its marks the quote is the single character 她. It does occur in the text, yet the
  // search gives NotFound.
  EXPECT_EQ(find_quote(part, 0, end, "“她。", true).error(), QuoteMiss::NotFound);
  // The comma is ignored, which leaves 哈哈 and the same two places as in the strict search.
  EXPECT_EQ(find_quote(part, 0, end, "哈，哈", true).error(), QuoteMiss::Ambiguous);
}

TEST(FindQuote, LongLenientStretchesAreRefused) {
  // The key has only 84 characters, but the commas in the text stretch the match to 164. What
  // counts is the length of the original stretch, not that of the key.
  const std::string text = "开头" + repeat("字，", 80) + "结尾。";
  const std::vector<PickedChapter> run = {{1, "章", text}};
  const auto source = split_scan_source(run);
  const auto parts = window_parts(source, 0);
  ASSERT_EQ(parts.size(), 1u);
  // 2 + 160 + 2 characters from 开 to 尾.
  EXPECT_EQ(find_quote(parts[0], 0, text.size(), "开头" + repeat("字", 80) + "结尾", true).error(),
            QuoteMiss::NotFound);
}

TEST(MakePassage, OffsetsCountUtf16AndNameTheAnchorAndPart) {
  const std::vector<PickedChapter> run = {{1, "章", "😀开场。后来她走了。"}};
  const auto source = split_scan_source(run);
  const auto part = only_part(source);
  auto found = find_quote(part, 0, run[0].content.size(), "她走了", false);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->start_offset, 7u);  // the emoji counts two
  EXPECT_EQ(found->end_offset, 10u);
  // The byte position of 她 is 19: four for the emoji and three for each of the next five
  // characters. The UTF-16 offset of the same place is 7.
  EXPECT_EQ(found->start_byte, run[0].content.find("她"));
  EXPECT_EQ(found->anchor_number, 1u);
  EXPECT_EQ(found->part_number, 0u);
  EXPECT_TRUE(found->ends_in_part);
}

}  // namespace
}  // namespace quillstead::ai::foreshadow
