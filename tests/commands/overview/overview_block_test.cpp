// The appearance table of one block of chapters through the running
// application on a real book file: the rows' whole-draft figures, the
// appearances and titles of the block only, the cut at the last chapter,
// and the refusals of a range that is not one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/book_commands.h"

namespace quillstead::commands {
namespace overview_block_test {

using json::Json;

// `ids` holds the chapters in catalogue order, so chapter i is `ids[i - 1]`. `chapters()` adds to
// it without clearing, and each test calls it once.
class OverviewBlock : public testing::BookCommandsTest {
 protected:
  db::Connection db;
  std::vector<std::int64_t> ids;

  void SetUp() override {
    BookCommandsTest::SetUp();
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    db = std::move(*c);
    db.set_busy_timeout(5000);
    testing::exec_ok(db, "DELETE FROM chapters");
  }
  // Chapters 1…n of draft 1, titled by their number; chapter i names 林远 i % 3 times.
  void chapters(int n) {
    const auto volume = std::to_string(
        **db::query_int64(db, "SELECT id FROM volumes WHERE draft_id = 1 ORDER BY id LIMIT 1"));
    for (int i = 1; i <= n; ++i) {
      std::string text;
      // Chapters whose number divides by 3 don't name the person at all, which leaves gaps in the
      // appearances.
      for (int k = 0; k < i % 3; ++k) text += "林远，";
      testing::exec_ok(db,
                       "INSERT INTO chapters (volume_id, title, sort, content, draft_id) "
                       "VALUES (" +
                           volume + ", '第" + std::to_string(i) + "章', " + std::to_string(i) +
                           ", '" + text + "', 1)");
      ids.push_back(db.last_insert_rowid());
    }
  }
  // Both ends are chapter ordinals from 1, and both belong to the block.
  testing::Answer block(std::int64_t from, std::int64_t to) {
    return call("overview_block", {{"from", from}, {"to", to}});
  }
};

TEST_F(OverviewBlock, AnswersTheBlocksAppearancesBesideTheWholeDraftsFigures) {
  chapters(250);
  const auto lin = create("person", "林远");
  const auto quiet = create("person", "无名氏");
  // The detailed table of the whole draft is the yardstick: the row figures must match it, and the
  // appearances are cut from it.
  auto whole = call("overview", {{"detailed", true}});
  ASSERT_TRUE(whole.ok) << whole.value.dump();

  auto a = block(101, 200);
  ASSERT_TRUE(a.ok) << a.value.dump();
  const auto& t = a.value;
  EXPECT_EQ(t["chapterCount"], 250);
  EXPECT_EQ(t["from"], 101);
  EXPECT_EQ(t["to"], 200);
  // Index 100 is chapter 101, and the end iterator leaves out index 200, so these are chapters 101
  // to 200.
  EXPECT_EQ(t["chapterIds"], Json(std::vector(ids.begin() + 100, ids.begin() + 200)));
  ASSERT_EQ(t["arcIds"].size(), 100u);
  ASSERT_EQ(t["chapterTitles"].size(), 100u);
  EXPECT_EQ(t["chapterTitles"][0], "第101章");
  EXPECT_EQ(t["chapterTitles"][99], "第200章");
  // The columns of the whole draft, without their chapter lists.
  ASSERT_EQ(t["columns"].size(), whole.value["columns"].size());
  // At most 40 columns for 250 chapters means 7 chapters each, so the first column runs from 1 to
  // 7. The block's own bounds don't change the columns.
  EXPECT_EQ(t["columns"][0],
            Json({{"from", 1}, {"to", 7}, {"firstTitle", "第1章"}, {"lastTitle", "第7章"}}));

  ASSERT_EQ(t["rows"].size(), 2u);
  const auto& row = t["rows"][0];
  const auto& full = whole.value["rows"][0];
  EXPECT_EQ(row["entityId"], lin);
  for (const char* key : {"total", "chapters", "cells", "hidden", "name"})
    EXPECT_EQ(row[key], full[key]) << key;
  // Both ends lie outside the block: chapter 1 names the person once, and so does 250, since 250 %
  // 3 is 1.
  EXPECT_EQ(row["first"], 1);
  EXPECT_EQ(row["last"], 250);
  // Each pair is a chapter ordinal and its count. Chapter 101 gives [101, 2], because 101 % 3 is
  // 2.
  Json inside = Json::array();
  for (const auto& pair : full["appearances"])
    if (pair[0] >= 101 && pair[0] <= 200) inside.push_back(pair);
  EXPECT_EQ(row["appearances"], inside);
  EXPECT_EQ(row["appearances"][0], Json({101, 2}));
  EXPECT_EQ(t["rows"][1]["entityId"], quiet);
  EXPECT_FALSE(t["rows"][1].contains("first")) << "no mention, no first or last";
  EXPECT_EQ(t["rows"][1]["appearances"], Json::array());
  // Only the person with no mention in the whole draft is counted. Being absent from the block
  // alone would not do it.
  EXPECT_EQ(t["unseen"], 1);
  EXPECT_LT(a.value.dump().size(), whole.value.dump().size()) << "a block is a part of the table";
}

TEST_F(OverviewBlock, CutsTheRangeAtTheLastChapter) {
  chapters(120);
  create("person", "林远");
  // The last range begins after the last chapter. `from` stays 121 and `to` becomes 120, so the
  // expected count is 120 - 121 + 1 = 0 and the lists are empty rather than the call refused.
  struct Case {
    std::int64_t from, to, from_answered, to_answered;
  } cases[] = {{1, 200, 1, 120}, {101, 200, 101, 120}, {120, 120, 120, 120}, {121, 150, 121, 120}};
  for (const auto& c : cases) {
    auto a = block(c.from, c.to);
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(a.value["from"], c.from_answered) << c.from;
    EXPECT_EQ(a.value["to"], c.to_answered) << c.from;
    const auto count = static_cast<std::size_t>(c.to_answered - c.from_answered + 1);
    EXPECT_EQ(a.value["chapterTitles"].size(), count) << c.from;
    EXPECT_EQ(a.value["chapterIds"].size(), count) << c.from;
    for (const auto& pair : a.value["rows"][0]["appearances"]) {
      EXPECT_GE(pair[0], c.from_answered);
      EXPECT_LE(pair[0], c.to_answered);
    }
  }
}

TEST_F(OverviewBlock, RefusesARangeThatIsNotOne) {
  chapters(3);
  const auto before = bytes();
  struct Case {
    const char* name;
    Json args;
    std::string has;
  } cases[] = {
      {"from zero", {{"from", 0}, {"to", 10}}, "出场区间无效：from 从 1 起，to 不能小于 from"},
      {"a negative from", {{"from", -5}, {"to", 10}}, "出场区间无效"},
      {"to before from", {{"from", 10}, {"to", 9}}, "出场区间无效"},
      {"201 chapters", {{"from", 1}, {"to", 201}}, "出场区间一次最多 200 章"},
      {"far too many", {{"from", 1}, {"to", 9007199254740991}}, "出场区间一次最多 200 章"},
      {"no to", {{"from", 1}}, "to"},
      {"a from of text", {{"from", "1"}, {"to", 2}}, "from"},
      {"a fraction", {{"from", 1.5}, {"to", 2}}, "from"},
  };
  // Only a part of each message is compared. For missing or wrongly typed arguments it is enough
  // that the message names the field.
  for (const auto& c : cases) {
    auto a = call("overview_block", c.args);
    ASSERT_FALSE(a.ok) << c.name;
    EXPECT_NE(a.value.get<std::string>().find(c.has), std::string::npos)
        << c.name << ": " << a.value.dump();
  }
  // The limit applies to the range asked for, before it is cut: the draft has three chapters, yet
  // 1 to 201 is refused above and 1 to 200 is accepted.
  EXPECT_TRUE(block(1, 200).ok) << "200 chapters at once are fine";
  EXPECT_EQ(call("overview_block", {{"from", 1}, {"to", 2}, {"draftId", 55}}).value,
            "找不到这份稿，它可能已被删除");
  // The last argument names another active draft, which is refused as a switch. The `draftId`
  // above names a draft that doesn't exist and gets a different message.
  EXPECT_EQ(call("overview_block", {{"from", 1}, {"to", 2}}, 2).value,
            "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(bytes(), before);
}

}  // namespace overview_block_test
}  // namespace quillstead::commands
