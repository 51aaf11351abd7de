// Chapter deletion and restoration through the commands, on the whole
// application with a real book file. A refused request must leave the file
// byte for byte as it was.
#include <gtest/gtest.h>

#include <functional>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/rows.h"
#include "support/running_app.h"
#include "work/book_fixtures.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::Answer;
using testing::RunningApp;

// Requests go in through app.call, and results are read from the book file itself through sql()
// and rows(). app is declared before book because the path is built from app.root().
class ChapterDeleteCommands : public ::testing::Test {
 protected:
  RunningApp app;
  fs::path book = app.root() / "书" / "长夜.dirad";

  // A fatal failure here keeps the test body from running, so no test starts without its book.
  void SetUp() override {
    fs::create_directories(book.parent_path());
    ASSERT_TRUE(app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}}).ok);
  }
  // The two keys are written last, so a bookPath or activeDraftId passed in more is overwritten. A
  // test that needs another book or draft has to build its arguments itself.
  Json base(Json more = Json::object()) {
    more["bookPath"] = book.string();
    more["activeDraftId"] = 1;
    return more;
  }
  Answer call(const std::string& cmd, Json args) {
    return app.call("main", cmd, base(std::move(args)));
  }
  // Returns the whole answer of create_chapter, not just the id, because the undo tests send it
  // back as "expected". EXPECT is used since ASSERT works only in functions returning void; after
  // a failure the caller still gets the error value.
  Json new_chapter() {
    auto a = call("create_chapter", Json::object());
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  // Writes beside the app, between commands, as another program would.
  void sql(const std::string& text) {
    // The connection is local to this call, so it is not held while the app runs its next command.
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c.has_value());
    // SQLite keeps the foreign key setting per connection, so it has to precede the text on each
    // new one. The text may hold several statements.
    auto r = c->exec("PRAGMA foreign_keys=ON;" + text);
    ASSERT_TRUE(r.has_value()) << text << ": " << r.error().data();
  }
  // The inner select must name its one column x. quote() gives each value as an SQL literal: the
  // text 2/1 comes back as '2/1' with its quotes, while the number 0 comes back as a bare 0.
  std::vector<std::string> rows(const std::string& select) {
    return testing::rows_of(book, "SELECT quote(x) FROM (" + select + ")");
  }
  // Packs the listed columns into one JSON text, so a restore that loses any of them fails a
  // single comparison. An empty table gives "", and only the first row is looked at, which is
  // enough while a test keeps one field.
  std::string field_row() {
    auto r = rows(
        "SELECT json_array(id,entity_id,key,value,sort,from_chapter,moved_unimplemented,"
        "until_chapter,timeline_color,timeline_note,from_dirad) AS x FROM entity_fields");
    return r.empty() ? "" : r[0];
  }
};

TEST_F(ChapterDeleteCommands, ImpactDecisionDeleteAndRestoreRoundTrip) {
  auto a = new_chapter()["id"].get<std::int64_t>();
  auto b = new_chapter()["id"].get<std::int64_t>();
  auto id = std::to_string(a);
  // Field 5 starts in chapter a, which is what makes deleting a affect a setting. Chapter b stays
  // free of settings and serves later as the target of the move.
  sql("INSERT INTO entities(id,type,name) VALUES (1,'person','林远');"
      "INSERT INTO entity_fields(id,entity_id,key,value,sort,from_chapter,timeline_note) "
      "VALUES (5,1,'身份','剑客',0," +
      id + ",'注');");
  auto before = field_row();

  auto impact = call("chapter_setting_impact", {{"chapterIds", {a}}});
  ASSERT_TRUE(impact.ok) << impact.value.dump();
  // The whole answer is compared, because this same array is sent back below as the items of the
  // decision.
  EXPECT_EQ(
      impact.value,
      Json::parse(R"([{"kind":"field","id":5,"chapterId":)" + id +
                  R"(,"entityId":1,"name":"林远","key":"身份","value":"剑客","moved":false}])"));

  // Removed, then restored exactly.
  auto del = call("delete_chapter",
                  {{"chapterId", a}, {"decision", {{"items", impact.value}, {"target", nullptr}}}});
  ASSERT_TRUE(del.ok) << del.value.dump();
  EXPECT_EQ(del.value, nullptr);
  // With a null target the field row is taken out of the table, not merely marked.
  EXPECT_EQ(field_row(), "");
  auto res = call("restore_chapter", {{"chapterId", a}});
  ASSERT_TRUE(res.ok) << res.value.dump();
  EXPECT_EQ(field_row(), before);

  // Moved, with the decision as a pair, then restored exactly.
  del =
      call("delete_chapters", {{"chapterIds", {a}}, {"decision", Json::array({impact.value, b})}});
  ASSERT_TRUE(del.ok) << del.value.dump();
  // The field now starts in b and carries the moved mark, so with b = 2 the row reads '2/1'. The
  // old impact could be used again because the restore had brought back the row it describes.
  EXPECT_EQ(rows("SELECT from_chapter || '/' || moved_unimplemented AS x FROM entity_fields"),
            std::vector<std::string>{"'" + std::to_string(b) + "/1'"});
  res = call("restore_chapters", {{"chapterIds", {a}}});
  ASSERT_TRUE(res.ok) << res.value.dump();
  EXPECT_EQ(field_row(), before);
  // After both round trips no undo rows are left behind.
  EXPECT_EQ(rows("SELECT count(*) AS x FROM chapter_setting_undo"), std::vector<std::string>{"0"});
}

TEST_F(ChapterDeleteCommands, RefusalsLeaveTheBookFileUnchanged) {
  // Three roles for the cases below: a has a field starting in it, b is live with no settings, and
  // gone is marked deleted by the SQL that follows.
  auto a = new_chapter()["id"].get<std::int64_t>();
  auto b = new_chapter()["id"].get<std::int64_t>();
  auto gone = new_chapter()["id"].get<std::int64_t>();
  auto ids = [](std::initializer_list<std::int64_t> l) {
    return Json(std::vector<std::int64_t>(l));
  };
  // Chapter 900 belongs to draft 2 while the requests show draft 1, so it exists and is live but
  // lies outside the active draft.
  sql("INSERT INTO entities(id,type,name) VALUES (1,'person','林远');"
      "INSERT INTO entity_fields(id,entity_id,key,value,sort,from_chapter) VALUES "
      "(5,1,'身份','剑客',0," +
      std::to_string(a) +
      ");"
      "UPDATE chapters SET deleted_at='2026-01-01T00:00:00Z' WHERE id=" +
      std::to_string(gone) +
      ";"
      "INSERT INTO drafts(id,kind,title,sort) VALUES (2,'script','剧本',1);"
      "INSERT INTO chapters(id,title,sort,draft_id) VALUES (900,'第1集',0,2);");
  auto impact = call("chapter_setting_impact", {{"chapterIds", {a}}}).value;
  auto stale = impact;
  // Only the value differs from the real impact; ids and key still match. The refusal therefore
  // depends on comparing content and not just which field is meant.
  stale[0]["value"] = "医者";
  auto created = new_chapter();
  // Matches the created chapter except for the id, which points into draft 2.
  auto other_draft = created;
  other_draft["id"] = 900;

  // error is the complete answer expected, not a part of it, so a change of wording in a command
  // has to be made here too.
  struct Case {
    const char* what;
    std::string cmd;
    Json args;
    std::string error;
  } cases[] = {
      {"affected, no decision",
       "delete_chapter",
       {{"chapterId", a}},
       "受影响的设定已变化，请重新查看后删除"},
      {"stale decision",
       "delete_chapter",
       {{"chapterId", a}, {"decision", {{"items", stale}}}},
       "受影响的设定已变化，请重新查看后删除"},
      {"deleted target",
       "delete_chapter",
       {{"chapterId", a}, {"decision", {{"items", impact}, {"target", gone}}}},
       "章节顺序已经变了，请重试"},
      {"target in the list",
       "delete_chapters",
       {{"chapterIds", ids({a, b})}, {"decision", {{"items", impact}, {"target", b}}}},
       "章节顺序已经变了，请重试"},
      {"deleted chapter", "delete_chapter", {{"chapterId", gone}}, "找不到这一章，它可能已被删除"},
      {"same id twice",
       "delete_chapters",
       {{"chapterIds", ids({b, b})}},
       "找不到这一章，它可能已被删除"},
      {"restore a live chapter",
       "restore_chapter",
       {{"chapterId", b}},
       "找不到这一章，它可能已被删除"},
      {"restore, one live",
       "restore_chapters",
       {{"chapterIds", ids({gone, b})}},
       "找不到这一章，它可能已被删除"},
      {"expected differs",
       "delete_chapter",
       {{"chapterId", created["id"]},
        {"expected",
         [&] {
           // A copy with another title, so the mismatch lies in the expected record while the
           // chapter in the book is unchanged.
           auto e = created;
           e["title"] = "别的";
           return e;
         }()}},
       "新建的章节已被修改，无法撤销"},
      {"expected, other draft",
       "delete_chapter",
       {{"chapterId", 900}, {"expected", other_draft}},
       "新建的章节已被修改，无法撤销"},
      {"expected, deleted chapter",
       "delete_chapter",
       {{"chapterId", gone}, {"expected", created}},
       "找不到这一章，它可能已被删除"},
      {"another book",
       "delete_chapter",
       {{"chapterId", b}, {"bookPath", (app.root() / "别的.dirad").string()}},
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"another draft shown",
       "restore_chapter",
       {{"chapterId", gone}, {"activeDraftId", 2}},
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"decision without items",
       "delete_chapter",
       {{"chapterId", b}, {"decision", {{"target", 1}}}},
       "invalid args `decision` for command `delete_chapter`: missing field `items`"},
      {"decision item of an unknown kind",
       "delete_chapter",
       {{"chapterId", b},
        {"decision", Json::array({Json::array({[&] {
                                    // Spoils only the kind of an otherwise valid item, and sends
                                    // the decision in its pair form of items and target.
                                    auto i = impact[0];
                                    i["kind"] = "x";
                                    return i;
                                  }()}),
                                  nullptr})}},
       "invalid args `decision` for command `delete_chapter`: unknown variant `x`, expected one of "
       "`field`, `link`, `fieldEnd`, `linkEnd`, `plan`"},
      {"ids not integers",
       "delete_chapters",
       {{"chapterIds", Json::array({"1"})}},
       "invalid args `chapterIds` for command `delete_chapters`: invalid type: string \"1\", "
       "expected i64"},
      {"no ids", "restore_chapters", Json::object(),
       "command restore_chapters missing required key chapterIds"},
      {"no chapter", "delete_chapter", Json::object(),
       "command delete_chapter missing required key chapterId"},
  };
  // Read once, after the last setup write, and used for every case. A case that did change the
  // file would make the later ones fail as well, so look at the first failure.
  auto bytes = testing::file_bytes(book);
  for (auto& c : cases) {
    Json args = base();
    // Laid over the base values so that a case can replace bookPath or activeDraftId. call() would
    // put the fixture's own values back and the cases for another book or draft would lose their
    // point.
    for (auto& [k, v] : c.args.items()) args[k] = v;
    auto r = app.call("main", c.cmd, args);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.value, c.error) << c.what;
    EXPECT_EQ(testing::file_bytes(book), bytes) << c.what;
  }
}

TEST_F(ChapterDeleteCommands, UndoOfACreatedChapterOnlyWhileUntouched) {
  // The answer of create_chapter is the guard; any change since refuses.
  auto untouched = new_chapter();
  auto r = call("delete_chapter", {{"chapterId", untouched["id"]}, {"expected", untouched}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  // The row is still there with deleted_at set. Had it been removed, the query would give no rows
  // instead of "1".
  EXPECT_EQ(
      rows("SELECT deleted_at IS NOT NULL AS x FROM chapters WHERE id=" + untouched["id"].dump()),
      std::vector<std::string>{"1"});

  // Each change receives the chapter id as text, ready to be joined into SQL.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"renamed",
       [&](const std::string& id) {
         // The command wants a number, hence the conversion back. A failed ASSERT leaves only this
         // lambda, and the loop goes on.
         ASSERT_TRUE(call("rename_chapter", {{"chapterId", std::stoll(id)}, {"title", "新名"}}).ok);
       }},
      {"typed text",
       [&](const std::string& id) { sql("UPDATE chapters SET content='　' WHERE id=" + id); }},
      {"stages edited",
       [&](const std::string& id) {
         // This writes to another table than chapters, so the guard has to cover more than the
         // chapter's own row.
         sql("INSERT INTO ai_chapter_structures(chapter_id,source_text,stages,manual) VALUES (" +
             id + ",'','null',1)");
       }},
  };
  for (auto& c : cases) {
    // A new chapter for each case keeps the changes apart. created holds the answer from before
    // the change, which is what makes it outdated.
    auto created = new_chapter();
    auto id = created["id"].dump();
    c.change(id);
    auto refused = call("delete_chapter", {{"chapterId", created["id"]}, {"expected", created}});
    EXPECT_EQ(refused.value, "新建的章节已被修改，无法撤销") << c.what;
    EXPECT_EQ(rows("SELECT deleted_at IS NULL AS x FROM chapters WHERE id=" + id),
              std::vector<std::string>{"1"})
        << c.what;
  }
}

TEST_F(ChapterDeleteCommands, RefusedBeforeABookIsOpen) {
  // The requests still name the closed book's path, yet the answer must be that no book is open,
  // not that the book was switched.
  ASSERT_TRUE(app.call("main", "close_book", Json::object()).ok);
  for (const char* cmd : {"delete_chapters", "restore_chapters", "chapter_setting_impact"})
    EXPECT_EQ(call(cmd, {{"chapterIds", Json::array()}}).value, "还没有打开任何书") << cmd;
}

}  // namespace
}  // namespace quillstead::commands
