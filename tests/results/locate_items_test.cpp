// Tying the items of an extraction reply to the lines of their batch.
#include "results/locate_items.h"

#include <gtest/gtest.h>

namespace quillstead::ai::results {
namespace {

// Feeds small hand-built batches to locate_extracted_items and checks which byte ranges and
// observations come back for an item. A batch pairs each piece of chapter text with an entry in
// nearby at the same index, and adds the pending flag per chapter and the stale flag for the whole
// batch. Returned ranges count from the start of the chapter, so a piece's own start is added to
// the offset within its text. The defaults describe a fresh batch over chapter 1.
struct Batch {
  std::vector<ExtractPiece> pieces;
  std::vector<std::optional<std::string>> nearby;
  std::unordered_map<std::int64_t, bool> pending{{1, false}};
  bool stale = false;

  LocatedItems locate(const std::vector<lore::Found>& items) const {
    return locate_extracted_items({items, pieces, nearby, stale, pending});
  }
};

// The sources that carry a field, as (key, value, chapter, start, end).
using FieldSource = std::tuple<std::string, std::string, std::int64_t, std::int64_t, std::int64_t>;
// Sources without fields, such as plain mentions, links and parents, add nothing here, so tests
// that care about them look at located.sources directly.
std::vector<FieldSource> field_sources(const LocatedItems& located) {
  std::vector<FieldSource> out;
  for (const SourceItem& s : located.sources)
    for (const auto& [key, value] : s.payload.fields)
      out.emplace_back(key, value, s.chapter_id, s.source_start, s.source_end);
  return out;
}

TEST(LocateExtractedItems, ValuesCountOnlyNearANamingLine) {
  // Lines of three characters, 10 bytes with the line feed.
  Batch batch{{{.text = "林照雪\n十六岁\n甲乙丙\n丁戊己\n十六岁", .chapter_id = 1}},
              {std::nullopt}};
  const lore::Found item{.name = "林照雪", .kind = "person", .fields = {{"年龄", "十六岁。"}}};
  const auto located = batch.locate({item});
  // The mark is not part of the value; the last line is three lines off.
  EXPECT_EQ(field_sources(located), (std::vector<FieldSource>{{"年龄", "十六岁。", 1, 0, 19}}));
  // The source runs from the naming line to the end of the value line, 0 to 19, whereas the
  // observation points at the value itself, byte 10, and quotes the text without the reply's full
  // stop.
  ASSERT_EQ(located.observations.size(), 1u);
  EXPECT_EQ(located.observations[0].source_start, 10);
  EXPECT_EQ(located.observations[0].quote, "十六岁");
}

// The nearby entry bears the item's name, so the opening of a piece counts as if it named the
// item: twelve bytes from 50 give 50 to 62. In the second piece the same words stand two lines
// down, out of reach of that opening.
TEST(LocateExtractedItems, PieceStartCountsThroughTheNearbyCard) {
  Batch batch{{{.text = "她十六岁\n又一行\n再一行", .chapter_id = 1, .start = 50},
               {.text = "无\n无\n她十六岁", .chapter_id = 1, .start = 90}},
              {std::string("林照雪"), std::string("林照雪")}};
  const lore::Found item{.name = "林照雪", .kind = "person", .fields = {{"年龄", "十六岁"}}};
  // The item is named nowhere: no mention, and only the piece opening counts.
  const auto located = batch.locate({item});
  EXPECT_EQ(field_sources(located), (std::vector<FieldSource>{{"年龄", "十六岁", 1, 50, 62}}));
  EXPECT_EQ(located.sources.size(), 1u);
}

TEST(LocateExtractedItems, UnlocatedValueTakesTheWholePieceOnlyWhenAllowed) {
  const lore::Found item{.name = "林照雪", .kind = "person", .fields = {{"性格", "冷淡"}}};
  const lore::Found custom{.name = "林照雪", .kind = "custom:境界", .fields = {{"说明", "冷淡"}}};
  struct Case {
    lore::Found item;
    bool stale;
    std::unordered_map<std::int64_t, bool> pending;
    bool whole_piece;
  };
  // The whole piece is taken when the batch is not stale, the chapter is listed in pending with
  // false, and the kind is not a custom one. Each later case breaks one of these; a chapter absent
  // from the map counts as not allowed, just like one marked true.
  const std::vector<Case> cases{
      {item, false, {{1, false}}, true}, {item, true, {{1, false}}, false},
      {item, false, {{1, true}}, false}, {item, false, {{2, false}}, false},
      {item, false, {}, false},          {custom, false, {{1, false}}, false}};
  for (const Case& c : cases) {
    Batch batch{{{.text = "甲\n林照雪\n乙", .chapter_id = 1, .start = 7}},
                {std::nullopt},
                c.pending,
                c.stale};
    const auto sources = field_sources(batch.locate({c.item}));
    if (c.whole_piece) {
      // The text is 17 bytes long, so a piece starting at 7 ends at 24.
      EXPECT_EQ(sources, (std::vector<FieldSource>{{"性格", "冷淡", 1, 7, 24}}));
    } else {
      EXPECT_TRUE(sources.empty()) << c.stale << c.item.kind;
    }
  }
}

TEST(LocateExtractedItems, LinkLabelIsKeptWhenFoundOrAllowed) {
  const lore::Found item{
      .name = "林照雪", .kind = "person", .links = {{"势力", "青云宗", "外门弟子"}}};
  // The first line names the target but not the label. A fresh batch keeps the label there all the
  // same, while a stale one blanks it; the second line contains the label and keeps it either way.
  for (const bool stale : {false, true}) {
    Batch batch{{{.text = "林照雪入青云宗\n林照雪是青云宗外门弟子", .chapter_id = 1}},
                {std::nullopt}};
    batch.stale = stale;
    const auto located = batch.locate({item});
    std::vector<std::string> labels;
    for (const SourceItem& s : located.sources)
      for (const auto& l : s.payload.links) labels.push_back(l.label);
    EXPECT_EQ(labels, (std::vector<std::string>{stale ? "" : "外门弟子", "外门弟子"})) << stale;
    // The tracked link field gives observations: at the target, then at the label.
    ASSERT_EQ(located.observations.size(), 2u);
    EXPECT_EQ(located.observations[0].source_start, 12);
    // The second line begins at byte 22, and 21 bytes of name, verb and target precede the label.
    EXPECT_EQ(located.observations[1].source_start, 22 + 21);
  }
}

// The role 主角 is not in the text, so it is placed by its quote, once per occurrence: bytes 10 and
// 25 of the piece become 14 and 29 with its start of 4. The second piece names the parent but not
// the item and yields no source.
TEST(LocateExtractedItems, StoryRoleQuotesAndParent) {
  const lore::Found item{.name = "林照雪",
                         .kind = "person",
                         .fields = {{"角色定位", "主角"}},
                         .story_role_quote = "照雪执剑",
                         .parent = "青云宗"};
  Batch batch{{{.text = "青云宗\n照雪执剑，照雪执剑\n林照雪", .chapter_id = 1, .start = 4},
               {.text = "青云宗", .chapter_id = 1, .start = 100}},
              {std::nullopt, std::nullopt}};
  const auto located = batch.locate({item});
  EXPECT_EQ(field_sources(located), (std::vector<FieldSource>{{"角色定位", "主角", 1, 14, 26},
                                                              {"角色定位", "主角", 1, 29, 41}}));
  EXPECT_TRUE(located.observations.empty());
  const SourceItem& parent = located.sources.back();
  EXPECT_EQ(parent.payload.parent, "青云宗");
  EXPECT_EQ(parent.source_start, 4);
  // The parent's range reaches from its own line to the end of the line naming the item, 4 plus 47
  // bytes.
  EXPECT_EQ(parent.source_end, 51);
  EXPECT_EQ(located.sources.size(), 4u);  // mention, two quotes, the parent
}

}  // namespace
}  // namespace quillstead::ai::results
