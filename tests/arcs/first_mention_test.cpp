// The first mention of a card among chosen chapters, on a real book file:
// the list's order decides, deleted chapters and drafts are passed over, and
// the span comes out in UTF-16 units, clamped when the index is stale.
#include "arcs/first_mention.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/fixture_book.h"

namespace quillstead::arcs {
namespace {

using testing::exec_ok;

class FirstMentionTest : public testing::FixtureBook {
 protected:
  void SetUp() override {
    // Stored offsets count whole characters, not UTF-16 units: in chapter 201 the name is at 2 to
    // 4 after two emoji of two units each, hence the expected 4 to 6. Chapter 200 has its later
    // mention inserted first, so taking the first row inserted would give the wrong span. Chapters
    // 202 and 205 have offsets beyond their text.
    exec_ok(conn, R"sql(
      INSERT INTO drafts (id, kind, title, sort) VALUES (3, 'novel', '废稿', 2);
      UPDATE drafts SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = 3;
      INSERT INTO entities (id, type, name) VALUES (1, 'person', '林远'), (2, 'place', '京城');
      INSERT INTO chapters (id, title, sort, content, draft_id) VALUES
        (200, '一', 200, '林远走进京城，林远笑了', 1), (201, '二', 201, '😀😀林远', 1),
        (202, '三', 202, '', 1), (203, '四', 203, '林远', 1), (204, '五', 204, '林远', 3),
        (205, '六', 205, '短', 1);
      UPDATE chapters SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = 203;
      INSERT INTO mentions (entity_id, chapter_id, start_offset, end_offset) VALUES
        (1, 200, 7, 9), (1, 200, 0, 2), (2, 200, 4, 6), (1, 201, 2, 4), (1, 202, 3, 5),
        (1, 203, 0, 2), (1, 204, 0, 2), (1, 205, 5, 7);
    )sql");
  }
};

TEST_F(FirstMentionTest, TakesTheFirstListedChapterThatNamesTheCard) {
  struct Case {
    const char* name;
    std::int64_t entity;
    std::vector<std::int64_t> chapters;
    // Empty means that no listed chapter names the card, which is a successful answer and not a
    // failure.
    std::optional<FirstMention> want;
  } cases[] = {
      {"no chapters", 1, {}, std::nullopt},
      {"unknown, deleted and in a deleted draft", 1, {999, 203, 204}, std::nullopt},
      {"a chapter without the card", 2, {201, 202}, std::nullopt},
      {"the smallest start of the chapter", 1, {200}, FirstMention{200, 0, 2}},
      {"list order, not reading order", 1, {201, 200}, FirstMention{201, 4, 6}},
      {"passed-over chapters before the hit", 1, {203, 999, 200}, FirstMention{200, 0, 2}},
      {"another card's mention", 2, {201, 200}, FirstMention{200, 4, 6}},
      {"an empty text with a stale row", 1, {202}, FirstMention{202, 0, 0}},
      {"offsets past the end clamp", 1, {205}, FirstMention{205, 1, 1}},
  };
  for (const auto& c : cases) {
    auto got = first_mention(conn, c.entity, c.chapters);
    // The outer result tells whether the query worked, the inner optional whether a mention was
    // found. An error stops the loop at the named case, since there would be no value to compare.
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().debug();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

// The page gets the literal null for a missing mention, not an object with empty fields.
TEST(FirstMentionJson, WritesItsKeysInOrderOrNull) {
  EXPECT_EQ(first_mention_json(FirstMention{7, 2, 4}).dump(),
            R"({"chapterId":7,"start":2,"end":4})");
  EXPECT_EQ(first_mention_json(std::nullopt).dump(), "null");
}

}  // namespace
}  // namespace quillstead::arcs
