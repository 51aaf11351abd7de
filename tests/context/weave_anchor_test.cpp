/*
 * Pins how stored slot progress is parsed and how a chapter's anchor row is loaded through it. The
 * first test feeds parse_progress raw text in an object form and an array form; the second writes
 * rows to the fixture database and reads them back with load_weave_anchor, whose unreadable
 * progress ends in the same kProgressUnreadable text.
 */
#include "context/weave_anchor.h"

#include <gtest/gtest.h>

#include "support/fixture_book.h"

namespace quillstead::context {
namespace {

using Slots = std::vector<std::string>;

TEST(Progress, ReadsBothFormsAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    std::optional<Progress> read;
  };
  // In the object form a key may be missing or unknown, but a known key that is null, repeated or
  // holds a number fails the whole text. In the array form position decides: one inner list fills
  // only the done slots, and a third is refused.
  const Case cases[] = {
      {R"({"doneSlots":["a","b"],"undoneSlots":["c"]})", Progress{{"a", "b"}, {"c"}}},
      {R"({"undoneSlots":["c"],"other":5})", Progress{{}, {"c"}}},
      {"{}", Progress{}},
      {" \t\r\n[] \n", Progress{}},
      {R"([["a"]])", Progress{{"a"}, {}}},
      {R"([["a"],["b"]])", Progress{{"a"}, {"b"}}},
      {R"({"doneSlots":null})", std::nullopt},
      {R"({"doneSlots":["a"],"doneSlots":["b"]})", std::nullopt},
      {R"({"doneSlots":[1]})", std::nullopt},
      {R"([["a"],["b"],[]])", std::nullopt},
      {R"({} x)", std::nullopt},
      {"\xC2\xA0{}", std::nullopt},  // no-break space is not JSON white space
      {R"("slots")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = parse_progress(c.text);
    if (c.read) {
      ASSERT_TRUE(read) << c.text;
      EXPECT_EQ(*read, *c.read) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error(), AppError::story_weave(std::string(kProgressUnreadable)));
    }
  }
}

class WeaveAnchorTest : public testing::FixtureBook {};

TEST_F(WeaveAnchorTest, ReadsTheRowOfTheChapter) {
  testing::exec_ok(conn,
                   "INSERT INTO chapters (id, draft_id, title, sort) VALUES (5, 1, '一', 90),"
                   " (6, 1, '二', 91), (7, 1, '三', 92);"
                   "INSERT INTO chapter_weave_anchors (chapter_id, occurrence_id, slot_id, "
                   "done_slots, author) VALUES (5, 'o1', 's2', '{\"doneSlots\":[\"k\"]}', 0),"
                   " (6, 'o2', NULL, NULL, 1), (7, 'o3', NULL, '{\"doneSlots\":null}', 1)");
  auto first = load_weave_anchor(conn, 5);
  ASSERT_TRUE(first) << first.error().debug();
  // An author of 0 loads as false and 1 as true. NULL done_slots in the next row means two empty
  // lists, not an error.
  EXPECT_EQ(*first, (Anchor{"o1", "s2", false, Slots{"k"}, Slots{}}));
  auto second = load_weave_anchor(conn, 6);
  ASSERT_TRUE(second) << second.error().debug();
  EXPECT_EQ(*second, (Anchor{"o2", std::nullopt, true, Slots{}, Slots{}}));
  // A chapter without a row is a success that holds nothing, so a caller has to test the result
  // first and the optional after it.
  auto none = load_weave_anchor(conn, 4242);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  auto bad = load_weave_anchor(conn, 7);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), kProgressUnreadable);
}

}  // namespace
}  // namespace quillstead::context
