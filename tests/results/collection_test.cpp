// Detected changes recomputed from the observations of a real book file.
#include "results/changes/collection.h"

#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "results/changes_book.h"

namespace quillstead::ai::results {
namespace {

// Recomputes ai_changes from stored observations and checks which differences between chapters
// become changes. Each test writes observations with observe(), runs collect() and reads the rows
// with changes(). A setting's statements are followed in chapter order from a starting value,
// which comes from the card or candidate if it has one and otherwise from the first statement.
// Running collect() again replaces what no longer holds, so several tests alter the book between
// two runs.
class CollectionTest : public ChangesBook {
 protected:
  void SetUp() override {
    for (std::int64_t id : {3, 8, 12}) {
      // The second line, such as 林默今年8章。, later serves as a quote that can be found in the text.
      // analysed() comes after it because it copies the content just written.
      chapter(id, "第一行。\n林默今年" + std::to_string(id) + "章。\n");
      analysed(id);
    }
    lin = card("person", "林默");
  }
  void observe(std::int64_t chapter_id, const std::string& value, const std::string& name = "林默",
               const std::string& field = "年龄", const std::string& target = "") {
    // The value is bound for its own column but pasted into the quote, so it must not contain a
    // single quote mark.
    run("INSERT INTO ai_observations (name, kind, field, target, value, chapter_id, quote) "
        "VALUES ('" +
            name + "', 'person', '" + field + "', '" + target + "', ?1, " +
            std::to_string(chapter_id) + ", '说" + value + "')",
        value);
  }
  void collect(const std::optional<ChangeScope>& scope = std::nullopt,
               bool include_ignored = false) {
    // The collection runs inside a transaction opened here, and its rows are kept by the commit
    // once it has succeeded.
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(tx);
    auto r = collect_ai_changes(conn, scope, include_ignored);
    ASSERT_TRUE(r) << r.error().debug();
    ASSERT_TRUE(tx->commit());
  }
  std::string changes() {
    return rows(
        "SELECT COALESCE(entity_id, 'c' || candidate_id), field, target, old_value, new_value, "
        "chapter_id, COALESCE(old_chapter_id, '-'), old_quote, new_quote FROM ai_changes ORDER "
        "BY id");
  }
  std::int64_t lin = 0;
};

TEST_F(CollectionTest, CardWordingStaysTheOldValueAndReturnsAreNoChange) {
  run("INSERT INTO entity_fields (entity_id, key, value, sort) VALUES (" + std::to_string(lin) +
      ", '年龄', '十七岁', 0)");
  observe(3, "十七岁。");
  observe(8, "十八岁");
  observe(12, "十七岁");
  collect();
  const std::string l = std::to_string(lin);
  // The old value is the card's 十七岁, without the full stop of chapter 3, whose statement still
  // supplies the old chapter and quote. Chapter 12 returns to the card's value and gives no row.
  EXPECT_EQ(changes(), l + "|年龄||十七岁|十八岁|8|3|说十七岁。|说十八岁");
  collect();  // repeatable: the same row again
  EXPECT_EQ(changes(), l + "|年龄||十七岁|十八岁|8|3|说十七岁。|说十八岁");
  EXPECT_EQ(text("SELECT group_concat(id) FROM ai_changes"), "1");
}

TEST_F(CollectionTest, ObservationsThatDoNotQualifyAreLeftOut) {
  observe(3, "白衣", "林默", "外貌");  // no changes flag
  observe(8, "黑衣", "林默", "外貌");
  observe(3, "十七岁", "林默", "年龄", "苏青");  // a text field with a target
  observe(8, "二十岁", "林默", "年龄", "苏青");
  observe(3, "十七岁", "无人");  // nobody of that name
  observe(8, "十八岁", "无人");
  // With chapter 12 deleted, 十七岁 in chapter 3 is the one usable age of 林默, and a first statement
  // alone is no change.
  run("UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = 12");
  observe(3, "十七岁");
  observe(12, "十九岁");  // a deleted chapter
  collect();
  EXPECT_EQ(changes(), "");
}

TEST_F(CollectionTest, ScopeTakesOtherChaptersAsHistoryOnly) {
  observe(3, "十七岁");
  observe(8, "十八岁");
  observe(12, "十九岁");
  collect(id_set_json({12}));
  const std::string l = std::to_string(lin);
  // Chapter 8 supplies the old value, but its own step from 十七岁 to 十八岁 is not reported, since 8
  // lies outside the scope.
  EXPECT_EQ(changes(), l + "|年龄||十八岁|十九岁|12|8|说十八岁|说十九岁");
}

TEST_F(CollectionTest, IgnoredEditHidesItsChangesUnlessIgnoredEditsAreAnalysed) {
  observe(3, "十七岁");
  observe(8, "十八岁");
  // The ignore row holds the chapter's present text, so the mark applies to the version that is
  // there now.
  run("INSERT INTO ai_chapter_ignores (chapter_id, source_text) VALUES (8, (SELECT content FROM "
      "chapters WHERE id = 8))");
  collect();
  EXPECT_EQ(changes(), "");
  collect(std::nullopt, true);
  EXPECT_EQ(changes(), std::to_string(lin) + "|年龄||十七岁|十八岁|8|3|说十七岁|说十八岁");
}

TEST_F(CollectionTest, CandidateKeepsTheStartingValueAndOwnsTheChange) {
  const auto qi = candidate("person", "阿七");
  observe(3, "十七岁", "阿七");
  observe(8, "十八岁", "阿七");
  collect();
  EXPECT_EQ(changes(), "c" + std::to_string(qi) + "|年龄||十七岁|十八岁|8|3|说十七岁|说十八岁");
  // The candidate had no age, so the first one stated is written to its fields as a key and value
  // pair.
  EXPECT_EQ(text("SELECT fields FROM ai_candidates WHERE id = " + std::to_string(qi)),
            R"([["年龄","十七岁"]])");
}

TEST_F(CollectionTest, CandidateThatDuplicatesACardTakesTheCardsStart) {
  run("INSERT INTO entity_fields (entity_id, key, value, sort) VALUES (" + std::to_string(lin) +
      ", '年龄', '十六岁', 0)");
  run("INSERT INTO entity_aliases (entity_id, alias) VALUES (" + std::to_string(lin) + ", '小默')");
  // Known by an alias of the card, so the card owns the statements.
  const auto dup = candidate("person", "小默");
  // The candidate gets a start of its own, 十七岁, which differs from the card's 十六岁 and must be
  // overwritten by it.
  run("UPDATE ai_candidates SET fields = '[[\"年龄\",\"十七岁\"]]'");
  observe(3, "十七岁");
  collect();
  // The old value comes from the card and no chapter states it, hence "-" for the old chapter and
  // an empty old quote.
  EXPECT_EQ(changes(), std::to_string(lin) + "|年龄||十六岁|十七岁|3|-||说十七岁");
  EXPECT_EQ(text("SELECT fields FROM ai_candidates WHERE id = " + std::to_string(dup)),
            R"([["年龄","十六岁"]])");
}

TEST_F(CollectionTest, EditedChapterCarriesItsObservations) {
  observe(3, "十七岁");
  // Without a WHERE this changes every observation, so it has to run before the one for chapter 8
  // is added.
  run("UPDATE ai_observations SET quote = '林默今年3章。'");
  observe(8, "十八岁");
  run("UPDATE ai_observations SET quote = '林默今年8章。' WHERE chapter_id = 8");
  // A new first line: the observation's line is untouched and moves down.
  run("UPDATE chapters SET content = '新加的一行。\n第一行。\n林默今年8章。\n' WHERE id = 8");
  collect();
  const std::string l = std::to_string(lin);
  EXPECT_EQ(changes(), l + "|年龄||十七岁|十八岁|8|3|林默今年3章。|林默今年8章。");
  // Without the analysed text the edited chapter takes no part.
  run("UPDATE ai_chapters SET source_text = NULL WHERE chapter_id = 8");
  collect();
  // Chapter 3 is left alone with its first statement, so the row stored by the run before is
  // removed too.
  EXPECT_EQ(changes(), "");
}

TEST_F(CollectionTest, SingleLinkComparesTheLinkedSettingByItsCanonicalName) {
  // Turns the card from SetUp into a faction, so lin now stands for 青云门.
  run("UPDATE entities SET type = 'faction', name = '青云门' WHERE id = " + std::to_string(lin));
  const auto zhang = card("person", "张真人");
  run("INSERT INTO entity_aliases (entity_id, alias) VALUES (" + std::to_string(zhang) +
      ", '老张')");
  card("person", "李长老");
  observe(3, "", "青云门", "首领", "张真人");
  observe(8, "", "青云门", "首领", "老张");    // an alias: no change
  observe(8, "", "青云门", "首领", "青云门");  // linked to itself: skipped
  observe(12, "", "青云门", "首领", "李长老");
  collect();
  // The alias 老张 counts as 张真人 again, so the old chapter is 8, the last one to name that leader.
  // The names stand in the old and new value while the target stays empty, and the quotes are a
  // bare 说 because observe() was given no value.
  EXPECT_EQ(changes(), std::to_string(lin) + "|首领||张真人|李长老|12|8|说|说");
}

}  // namespace
}  // namespace quillstead::ai::results
