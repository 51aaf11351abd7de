// The appearance table and the hidden flag through the running application
// on a real book file: columns over the catalogue, counts from the index,
// the plain and the detailed table, and the refusals that write nothing.
#include "overview/overview_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/book_commands.h"

namespace quillstead::commands {
namespace {

using json::Json;
using testing::Answer;

// Chapters, flags and fields are written through `db`, while the tables are mostly read through
// the command, so the tests can also set up states such as deleted cards.
class OverviewTable : public testing::BookCommandsTest {
 protected:
  db::Connection db;

  void SetUp() override {
    BookCommandsTest::SetUp();
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    db = std::move(*c);
    db.set_busy_timeout(5000);
    // The expected chapter counts and column bounds assume that no other chapters are in the book.
    exec("DELETE FROM chapters");
  }
  void exec(const std::string& sql) { testing::exec_ok(db, sql); }
  std::int64_t volume() {
    return **db::query_int64(db, "SELECT id FROM volumes WHERE draft_id = 1 ORDER BY id LIMIT 1");
  }
  // Chapters 1…n of draft 1, titled by their number.
  std::vector<std::int64_t> chapters(int n, const std::string& text = "") {
    std::vector<std::int64_t> ids;
    const auto v = std::to_string(volume());
    for (int i = 1; i <= n; ++i) {
      // The text goes into the statement unescaped, so it must not hold a single quote. `sort`
      // equals the chapter's number, which keeps the catalogue in the order of the ids returned.
      exec("INSERT INTO chapters (volume_id, title, sort, content, draft_id) VALUES (" + v +
           ", '第" + std::to_string(i) + "章', " + std::to_string(i) + ", '" + text + "', 1)");
      ids.push_back(db.last_insert_rowid());
    }
    return ids;
  }
  Json table(Json extra = Json::object()) {
    auto a = call("overview", std::move(extra));
    // On failure the test goes on with the error value, so the message printed here is the one to
    // read first.
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
};

TEST_F(OverviewTable, GroupsTheChaptersIntoAtMostFortyColumns) {
  // The width is the chapter count divided by 40 and rounded up: 100 gives 3 and 1000 gives 25. No
  // chapters give width 0.
  EXPECT_EQ(overview::overview_column_width(0), 0u);
  EXPECT_EQ(overview::overview_column_width(100), 3u);
  EXPECT_EQ(overview::overview_column_width(1000), 25u);
  // 41 chapters are the first to need width 2. That gives 21 columns, the last with a single
  // chapter, while 120 fill 40 columns of 3 exactly.
  struct Case {
    int chapters;
    std::size_t columns;
    std::size_t width;
    std::size_t last_width;
  } cases[] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {40, 40, 1, 1}, {41, 21, 2, 1}, {120, 40, 3, 3}};
  for (const auto& c : cases) {
    exec("DELETE FROM chapters");
    const auto ids = chapters(c.chapters);
    auto t = table();
    EXPECT_EQ(t["chapterCount"], c.chapters);
    ASSERT_EQ(t["columns"].size(), c.columns) << c.chapters;
    // The ordinal at which the next column must begin. Carrying it along shows that the columns
    // leave no gap and don't overlap.
    std::size_t next = 1;
    for (std::size_t i = 0; i < c.columns; ++i) {
      const auto& col = t["columns"][i];
      // Only the last column may be narrower than the rest.
      const std::size_t width = i + 1 == c.columns ? c.last_width : c.width;
      EXPECT_EQ(col["from"], next) << c.chapters << " column " << i;
      EXPECT_EQ(col["to"], next + width - 1) << c.chapters << " column " << i;
      EXPECT_EQ(col["chapterIds"].size(), width);
      EXPECT_EQ(col["chapterIds"][0], ids[next - 1]);
      EXPECT_EQ(col["firstTitle"], "第" + std::to_string(next) + "章");
      EXPECT_EQ(col["lastTitle"], "第" + std::to_string(next + width - 1) + "章");
      next += width;
    }
  }
}

TEST_F(OverviewTable, CountsLivePeopleInTheDraftsLiveChapters) {
  const auto ids = chapters(3);
  // The index counts from 0, so `c(0)` is chapter 1.
  const auto c = [&](int i) { return std::to_string(ids[static_cast<std::size_t>(i)]); };
  exec("UPDATE chapters SET content = '林远见林远，秦川' WHERE id = " + c(0));
  exec("UPDATE chapters SET content = '苏晚' WHERE id = " + c(1));
  exec("UPDATE chapters SET content = '林远与苏晚在京城' WHERE id = " + c(2));
  exec("INSERT INTO drafts (id, kind, title, sort) VALUES (7, 'novel', '外传', 2)");
  // Three mentions in another draft: counting them here would raise the total of 林远 from 3 to 6.
  exec(
      "INSERT INTO chapters (id, title, sort, content, draft_id) VALUES (900, '外一', 0, "
      "'林远林远林远', 7)");
  // A deleted chapter of this draft. Counting it would raise the total of 苏晚 from 2 to 4.
  exec(
      "INSERT INTO chapters (id, volume_id, title, sort, content, draft_id, deleted_at) VALUES "
      "(901, " +
      std::to_string(volume()) + ", '删', 9, '苏晚苏晚', 1, 'x')");
  const auto lin = create("person", "林远");
  const auto su = create("person", "苏晚");
  const auto quiet = create("person", "无名氏");
  const auto hidden = create("person", "隐者");
  create("place", "京城");
  const auto gone = create("person", "秦川");  // named too, but deleted below
  exec("UPDATE entities SET overview_hidden = 1 WHERE id = " + std::to_string(hidden));
  exec("UPDATE entities SET deleted_at = 'x' WHERE id = " + std::to_string(gone));

  auto plain = table();
  EXPECT_EQ(plain["unseen"], 2) << "the quiet one and the hidden one";
  // The plain table leaves out 无名氏, who has no mention, but keeps the hidden person, who has none
  // either. The place and the deleted person have no row.
  std::vector<Json> rows = plain["rows"];
  ASSERT_EQ(rows.size(), 3u) << plain.dump();
  // Three chapters give three columns of one chapter, so the cells are the counts by chapter: two
  // in the first and one in the third. `chapters` counts the chapters with a mention, and the
  // higher total comes first.
  EXPECT_EQ(rows[0], Json({{"entityId", lin},
                           {"name", "林远"},
                           {"hidden", false},
                           {"total", 3},
                           {"chapters", 2},
                           {"cells", {2, 0, 1}}}));
  EXPECT_EQ(rows[1], Json({{"entityId", su},
                           {"name", "苏晚"},
                           {"hidden", false},
                           {"total", 2},
                           {"chapters", 2},
                           {"cells", {0, 1, 1}}}));
  EXPECT_EQ(rows[2], Json({{"entityId", hidden},
                           {"name", "隐者"},
                           {"hidden", true},
                           {"total", 0},
                           {"chapters", 0},
                           {"cells", {0, 0, 0}}}));
  EXPECT_FALSE(plain.contains("chapterTitles"));

  auto detailed = table({{"detailed", true}});
  ASSERT_EQ(detailed["rows"].size(), 4u) << "everyone stays in the detailed table";
  // Pairs of chapter ordinal and count. Chapter 2 has no mention and is left out, while `cells`
  // shows it as 0.
  EXPECT_EQ(detailed["rows"][0]["appearances"], Json({{1, 2}, {3, 1}}));
  EXPECT_EQ(detailed["rows"][2]["entityId"], quiet) << "the quiet one before the hidden one, by id";
  EXPECT_EQ(detailed["rows"][2]["appearances"], Json::array());
  EXPECT_EQ(detailed["chapterTitles"], Json({"第1章", "第2章", "第3章"}));

  // The other draft counts its own chapter only, and has no arcs.
  exec("INSERT INTO arcs (id, title) VALUES (1, '开端')");
  // Arcs are linked from the chapter, here the second one of draft 1.
  exec("UPDATE chapters SET arc_id = 1 WHERE id = " + c(1));
  auto other = table({{"draftId", 7}});
  ASSERT_EQ(other["rows"].size(), 2u) << "the hidden one stays";
  // The draft has one chapter, so there is one cell, and it holds that chapter's three mentions.
  EXPECT_EQ(other["rows"][0]["cells"], Json({3}));
  EXPECT_EQ(other["rows"][1]["entityId"], hidden);
  EXPECT_EQ(other["arcs"], Json::array());
  auto main = table();
  ASSERT_EQ(main["arcs"].size(), 1u);
  EXPECT_EQ(main["arcs"][0]["title"], "开端");
  // The list has an entry for each chapter of the column, and null stands for a chapter in no arc.
  EXPECT_EQ(main["columns"][1]["arcIds"], Json({1}));
  EXPECT_EQ(main["columns"][0]["arcIds"], Json({nullptr}));
}

TEST_F(OverviewTable, RowsTieByIdAndTheStoryRoleIsTheFirstFieldTrimmed) {
  // Each chapter names both people once, so both totals are 2. 甲乙 comes first in the text but has
  // the later id, which shows that the tie goes by id.
  chapters(2, "甲乙丙丁");
  const auto a = create("person", "丙丁");
  const auto b = create("person", "甲乙");
  const auto sa = std::to_string(a), sb = std::to_string(b);
  // The second person's first field by `sort` holds only a full-width space. The role filled in
  // after it must not step in.
  exec("INSERT INTO entity_fields (entity_id, key, value, sort) VALUES (" + sa +
       ", '角色定位', '  男主 ', 1), (" + sb + ", '角色定位', '　', 0), (" + sb +
       ", '角色定位', '女主', 1)");
  auto t = table({{"detailed", true}});
  ASSERT_EQ(t["rows"].size(), 2u);
  EXPECT_EQ(t["rows"][0]["entityId"], a);
  EXPECT_EQ(t["rows"][0]["storyRole"], "男主");
  EXPECT_EQ(t["rows"][1]["entityId"], b);
  EXPECT_FALSE(t["rows"][1].contains("storyRole")) << "a blank first field gives no role";
  EXPECT_FALSE(table()["rows"][0].contains("storyRole")) << "the plain table has none";

  // Keys in their order, as the command writes them.
  quillstead::json::TextWriter out;
  // Called directly on the fixture's connection for draft 1 with the detailed table, so that the
  // text can be checked as it is written.
  ASSERT_TRUE(overview::write_overview_table(db, {1, true}, out));
  const std::string text(out.text());
  EXPECT_TRUE(text.starts_with(R"({"chapterCount":2,"columns":[{"from":1,"to":1,"chapterIds":[)"))
      << text;
  EXPECT_NE(text.find(R"(,"name":"丙丁","hidden":false,"total":2,"chapters":2,"cells":[1,1],)"
                      R"("storyRole":"男主","appearances":[[1,1],[2,1]]})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(],"unseen":0,"arcs":[],"chapterTitles":["第1章","第2章"]})"),
            std::string::npos)
      << text;
}

TEST_F(OverviewTable, HidingTakesLivePeopleOnlyAndRefusalsWriteNothing) {
  chapters(1);
  const auto person = create("person", "林远");
  const auto place = create("place", "京城");
  const auto gone = create("person", "苏晚");
  exec("UPDATE entities SET deleted_at = 'x' WHERE id = " + std::to_string(gone));

  // Hiding someone already hidden succeeds like the first time, and the last round shows them
  // again.
  for (bool hidden : {true, true, false}) {
    auto a = call("set_overview_hidden", {{"entityId", person}, {"hidden", hidden}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_TRUE(a.value.is_null());
    // The flag is read back from the book itself, because the command answers null.
    EXPECT_EQ(**db::query_int64(
                  db, "SELECT overview_hidden FROM entities WHERE id = " + std::to_string(person)),
              hidden ? 1 : 0);
  }
  // Taken after the successful calls, which do write.
  const auto before = bytes();
  struct Case {
    const char* name;
    Json args;
    std::string has;
  } cases[] = {
      {"a place", {{"entityId", place}, {"hidden", true}}, "找不到这个人物"},
      {"a deleted person", {{"entityId", gone}, {"hidden", true}}, "找不到这个人物"},
      {"no card", {{"entityId", 99999}, {"hidden", true}}, "找不到这个人物"},
      {"no flag", {{"entityId", person}}, "hidden"},
      {"a flag of the wrong type", {{"entityId", person}, {"hidden", 1}}, "hidden"},
  };
  // A place, a deleted person and an unknown id get the same message. Only a missing flag or one
  // of the wrong type names the argument.
  for (const auto& c : cases) {
    auto a = call("set_overview_hidden", c.args);
    ASSERT_FALSE(a.ok) << c.name;
    EXPECT_NE(a.value.get<std::string>().find(c.has), std::string::npos) << a.value.dump();
  }
  auto other_draft = call("overview", Json::object(), 2);
  EXPECT_EQ(other_draft.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  // The person is live and could be hidden, so it is the other active draft alone that causes the
  // refusal.
  auto hide_other = call("set_overview_hidden", {{"entityId", person}, {"hidden", true}}, 2);
  EXPECT_EQ(hide_other.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(call("overview", {{"draftId", 55}}).value, "找不到这份稿，它可能已被删除");
  EXPECT_EQ(bytes(), before);
}

TEST_F(OverviewTable, FarApartIdsAreCountedAlike) {
  const auto near = chapters(1)[0];
  // Both ids are far above the 32-bit range and far from the first chapter's id, so counting must
  // not depend on ids being small or close together.
  const std::string far = "8000000000000", person = "9000000000000";
  exec("INSERT INTO chapters (id, volume_id, title, sort, content, draft_id) VALUES (" + far +
       ", " + std::to_string(volume()) + ", '远', 9, '', 1)");
  exec("INSERT INTO entities (id, type, name) VALUES (" + person + ", 'person', '远人')");
  // The mentions are inserted by hand and both chapters are empty, so the counts must come from
  // these rows and not from the text.
  exec("INSERT INTO mentions (entity_id, chapter_id, start_offset, end_offset) VALUES (" + person +
       ", " + far + ", 0, 2), (" + person + ", " + far + ", 3, 5), (" + person + ", " +
       std::to_string(near) + ", 0, 2)");
  auto t = table({{"detailed", true}});
  ASSERT_EQ(t["rows"].size(), 1u);
  EXPECT_EQ(t["rows"][0]["entityId"], 9000000000000);
  // Ordinals follow the catalogue and not the ids: sort 9 makes the far chapter the second, with
  // two mentions.
  EXPECT_EQ(t["rows"][0]["appearances"], Json({{1, 1}, {2, 2}}));
  EXPECT_EQ(t["rows"][0]["cells"], Json({1, 2}));
}

}  // namespace
}  // namespace quillstead::commands
