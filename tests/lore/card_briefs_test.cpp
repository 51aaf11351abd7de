// Card briefs for prompts on a real book: ranking by mentions, the summary
// taken from the first non-blank field, and a budget that the result never
// exceeds. Also the plot planner's two small routines kept beside them.
#include "lore/card_briefs.h"

#include <gtest/gtest.h>

#include "support/fixture_book.h"
#include "text/utf8.h"

namespace quillstead::lore {
namespace {

using testing::exec_ok;

class CardBriefs : public testing::FixtureBook {
 protected:
  void SetUp() override {
    exec_ok(conn,
            "INSERT INTO custom_entity_types(sort,id,label) VALUES (1,'custom:门派','门派');"
            "INSERT INTO entities(id,type,name) VALUES (1,'person','林远'),(2,'place','京城'),"
            "(3,'custom:门派','青云门'),(4,'item','玄铁剑');"
            "INSERT INTO entity_aliases(entity_id,alias) VALUES (1,'阿远');"
            // Card order is sort, then id: the blank field of sort 0 comes first.
            "INSERT INTO entity_fields(id,entity_id,key,value,sort) VALUES "
            "(10,1,'身份','   ',0),(11,1,'性格','  少年剑客，沉默寡言  ',1),"
            "(12,2,'地位','帝国都城',0),(13,4,'来历',' \u3000 ',0)");
  }
  std::string briefs(std::string_view text, std::size_t budget) {
    auto r = entity_briefs_for_text(conn, text, budget);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().debug());
    return r ? *r : "failed";
  }
};

TEST_F(CardBriefs, MostMentionedFirstEachCardOnce) {
  // 林远 three times (once by alias), 京城 and 青云门 once: the tie goes to the
  // smaller id, a custom type shows its stored id, a card of blank fields
  // has an empty summary.
  EXPECT_EQ(briefs("青云门的林远去了京城。阿远说：林远在此。玄铁剑", 600),
            "林远（person）少年剑客，沉默寡言\n京城（place）帝国都城\n"
            "青云门（custom:门派）\n玄铁剑（item）\n");
  EXPECT_EQ(briefs("", 600), "");
  EXPECT_EQ(briefs("无人提及", 600), "");
  EXPECT_EQ(briefs("林远", 0), "");
}

TEST_F(CardBriefs, SummaryIsTheFirstSixtyCharactersTrimmed) {
  exec_ok(conn,
          "UPDATE entity_fields SET value=' ' || replace(hex(zeroblob(70)),'00','剑') "
          "WHERE id=11");
  const std::string want = "林远（person）" + [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "剑";
    return s;
  }() + "\n";
  EXPECT_EQ(briefs("林远", 600), want);
}

TEST_F(CardBriefs, TheBudgetCutsALineAndEndsTheText) {
  // The first line has 20 characters; a budget of 10 keeps its first 10,
  // without a line break, and nothing after it.
  EXPECT_EQ(briefs("林远林远京城", 10), "林远（person）");
  for (std::size_t budget : {1u, 17u, 21u, 22u, 30u, 45u}) {
    const auto text = briefs("林远林远京城青云门", budget);
    EXPECT_LE(text::char_count(text), budget) << budget;
  }
  EXPECT_EQ(briefs("林远林远京城", 22), "林远（person）少年剑客，沉默寡言\n京城");
}

TEST_F(CardBriefs, ADatabaseFailureGivesNoPartialText) {
  exec_ok(conn, "DROP TABLE entity_links");  // the card read fails, the search does not
  auto r = entity_briefs_for_text(conn, "林远", 600);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Database);
}

TEST(WeaveStepPair, BothStepsInRangeAndInOrderWithText) {
  struct Case {
    WeaveStepPair pair;
    bool want;
  } cases[] = {
      {{1, "起", 5, "落"}, true},  {{4, "起", 5, "落"}, true},      {{0, "起", 3, "落"}, false},
      {{3, "起", 3, "落"}, false}, {{4, "起", 2, "落"}, false},     {{2, "起", 6, "落"}, false},
      {{1, "  ", 5, "落"}, false}, {{1, "起", 5, "\u3000"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(weave_step_pair_valid(5, c.pair), c.want)
        << int(c.pair.first) << "," << int(c.pair.second);
}

TEST(WeaveStepPair, InspirationFailuresBecomeThePlannersText) {
  struct Case {
    inspiration::InspirationError error;
    const char* want;
  } cases[] = {
      {inspiration::InspirationError::database("disk I/O error"), "无法读写灵感库：disk I/O error"},
      {inspiration::InspirationError::image("bad header"), "无法读取图片：bad header"},
      {inspiration::InspirationError::io("denied"), "无法读写灵感库文件：denied"},
  };
  for (auto& c : cases) {
    AppError e = error_as_message(std::move(c.error));
    EXPECT_EQ(e.kind(), AppError::Kind::StoryWeave);
    EXPECT_EQ(e.text(), c.want);
  }
}

}  // namespace
}  // namespace quillstead::lore
