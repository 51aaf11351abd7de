// The snapshot history and ignore commands on the whole application, with a
// real book file changed beside the app through a second connection.
#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/running_app.h"
#include "text/hash.h"
#include "work/book_fixtures.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::RunningApp;

// The application holds the book open and answers the commands, while a second connection to the
// same file plants rows and reads back what was stored. Results are thus checked in the file as
// well as in the answers.
class WritingCommands : public ::testing::Test {
 protected:
  RunningApp app;
  // Built from the application's root, so it must stay declared after the application: members are
  // initialised in the order of declaration.
  fs::path book = app.root() / "长夜.dirad";
  db::Connection side;
  std::int64_t chapter = 0;

  // The book must be created first, because the second connection opens the file that command
  // makes. The application keeps it open for the test.
  void SetUp() override {
    auto made = app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}});
    ASSERT_TRUE(made.ok) << made.value.dump();
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    side = std::move(*c);
    side.set_busy_timeout(5000);
    // A new book already has a chapter in draft 1. Its id is looked up, not assumed.
    chapter = value("SELECT id FROM chapters WHERE draft_id = 1 ORDER BY id LIMIT 1");
    exec("UPDATE chapters SET content = '现在的正文', word_count = 5 WHERE id = " + id());
  }
  void exec(const std::string& sql) { testing::exec_ok(side, sql); }
  // The result is nested: the outer level tells whether the query worked, the inner one whether it
  // gave a value. Either lack is reported and -1 is returned, so the test runs on without reading
  // an empty optional.
  std::int64_t value(const std::string& sql) {
    auto v = db::query_int64(side, sql);
    EXPECT_TRUE(v && *v) << sql;
    return v && *v ? **v : -1;
  }
  std::string text(const std::string& sql) {
    auto v = db::query_text(side, sql);
    EXPECT_TRUE(v && *v) << sql;
    return v && *v ? **v : "<none>";
  }
  std::string id() const { return std::to_string(chapter); }
  // The content is pasted between single quotes, so it must not contain one itself.
  std::int64_t add_snapshot(std::int64_t ch, const std::string& content) {
    exec("INSERT INTO snapshots (chapter_id, content, reason) VALUES (" + std::to_string(ch) +
         ", '" + content + "', 'auto')");
    return side.last_insert_rowid();
  }
  // Gives the arguments of a valid call. Keys in the extra object replace the defaults, so passing
  // activeDraftId 2 sends 2 instead of 1.
  Json args(Json extra = Json::object()) {
    Json a = {{"bookPath", book.string()}, {"activeDraftId", 1}, {"chapterId", chapter}};
    a.update(extra);
    return a;
  }
};

// No snapshot is planted here, yet the refusals speak of the book, the draft or a missing key.
// Those checks must therefore come before any lookup of the snapshot.
TEST_F(WritingCommands, BookChecksComeFirst) {
  for (std::string cmd :
       {"list_chapter_snapshots", "restore_chapter_snapshot", "ignore_chapter_change"}) {
    Json a = args({{"snapshotId", 1}});
    a["bookPath"] = (app.root() / "别的.dirad").string();
    EXPECT_EQ(app.call("main", cmd, a).value, "当前打开的作品或稿件已经切换，这次操作已取消")
        << cmd;
    a = args({{"snapshotId", 1}, {"activeDraftId", 2}});
    EXPECT_EQ(app.call("main", cmd, a).value, "当前打开的作品或稿件已经切换，这次操作已取消")
        << cmd;
    // The restore command lacks snapshotId here as well, but the message names chapterId, so that
    // key is reported first.
    EXPECT_EQ(app.call("main", cmd, {{"bookPath", book.string()}, {"activeDraftId", 1}}).value,
              "command " + cmd + " missing required key chapterId");
  }
  EXPECT_EQ(app.call("main", "restore_chapter_snapshot", args()).value,
            "command restore_chapter_snapshot missing required key snapshotId");
  ASSERT_TRUE(app.call("main", "close_book", {{"bookPath", book.string()}}).ok);
  // With the book closed the answer is that none is open, not that the book was switched, although
  // the same path is sent.
  EXPECT_EQ(app.call("main", "list_chapter_snapshots", args()).value, "还没有打开任何书");
}

TEST_F(WritingCommands, ListsAndRestoresThroughTheOpenBook) {
  std::int64_t snap = add_snapshot(chapter, "从前的文");
  auto list = app.call("main", "list_chapter_snapshots", args());
  ASSERT_TRUE(list.ok) << list.value.dump();
  ASSERT_EQ(list.value.size(), 1u);
  EXPECT_EQ(list.value[0]["id"], snap);
  EXPECT_EQ(list.value[0]["excerpt"], "从前的文");
  EXPECT_EQ(list.value[0]["reason"], "auto");
  // The planted row leaves its time to the table, so just the type can be checked.
  EXPECT_TRUE(list.value[0]["createdAt"].is_string());

  auto restored = app.call("main", "restore_chapter_snapshot", args({{"snapshotId", snap}}));
  ASSERT_TRUE(restored.ok) << restored.value.dump();
  EXPECT_EQ(restored.value, nullptr);
  EXPECT_EQ(text("SELECT content FROM chapters WHERE id = " + id()), "从前的文");
  list = app.call("main", "list_chapter_snapshots", args());
  // A restore first keeps the text it replaces as a snapshot of its own, so the one planted row
  // has become two.
  ASSERT_EQ(list.value.size(), 2u);
  EXPECT_EQ(list.value[0]["excerpt"], "现在的正文");  // the replaced text, newest
}

TEST_F(WritingCommands, RestoreFailuresChangeNothing) {
  exec("INSERT INTO chapters (title, sort, content, draft_id) VALUES ('二', 9, '别章', 1)");
  std::int64_t second = side.last_insert_rowid();
  // This snapshot exists but belongs to the second chapter. Asking for it with the first chapter's
  // id must answer as if it were gone.
  std::int64_t others_snapshot = add_snapshot(second, "别章旧文");
  std::int64_t own = add_snapshot(chapter, "本章旧文");
  EXPECT_EQ(
      app.call("main", "restore_chapter_snapshot", args({{"snapshotId", others_snapshot}})).value,
      "这份历史版本已不存在");
  // A write that fails halfway takes the snapshot of the restore with it.
  exec(
      "CREATE TRIGGER refuse BEFORE UPDATE OF content ON chapters BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");
  // The trigger aborts the update of the content, and its message reaches the caller behind the
  // general prefix for file errors.
  EXPECT_EQ(app.call("main", "restore_chapter_snapshot", args({{"snapshotId", own}})).value,
            "读写书籍文件时出错：refused");
  // The trigger must go, so that the next refusal can come from the deleted chapter alone.
  exec("DROP TRIGGER refuse");
  exec("UPDATE chapters SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = " + id());
  EXPECT_EQ(app.call("main", "restore_chapter_snapshot", args({{"snapshotId", own}})).value,
            "找不到这一章，它可能已被删除");
  // Listing a deleted chapter gives an empty list, where restoring into it gives an error.
  EXPECT_EQ(app.call("main", "list_chapter_snapshots", args()).value, Json::array());
  EXPECT_EQ(text("SELECT content FROM chapters WHERE id = " + id()), "现在的正文");
  // These are the two rows planted above. A third would mean that a failed restore had left its
  // own snapshot behind.
  EXPECT_EQ(value("SELECT count(*) FROM snapshots"), 2);
}

TEST_F(WritingCommands, IgnoreRecordsTheStoredTextAndAnswersClean) {
  // Analysed on an earlier text, so the chapter reads as modified.
  exec("INSERT INTO ai_chapters (chapter_id, text_hash) VALUES (" + id() + ", '" +
       text::text_fingerprint("旧的正文") + "')");
  exec("UPDATE chapters SET change_status = 'modified' WHERE id = " + id());
  auto a = app.call("main", "ignore_chapter_change", args());
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value, "clean");
  EXPECT_EQ(text("SELECT change_status FROM chapters WHERE id = " + id()), "clean");
  // Punctuation and spaces aside the same text: the guard passes.
  a = app.call("main", "ignore_chapter_change", args({{"expectedContent", "现在 的，正文！"}}));
  ASSERT_TRUE(a.ok) << a.value.dump();
  // Two ignores were answered, so the generation stands at 2: it goes up even when the text has
  // not changed in between.
  EXPECT_EQ(value("SELECT generation FROM ai_chapter_ignores WHERE chapter_id = " + id()), 2);
  // What is recorded is the chapter's stored text, not the expectedContent of the call with its
  // extra punctuation.
  EXPECT_EQ(text("SELECT source_text FROM ai_chapter_ignores WHERE chapter_id = " + id()),
            "现在的正文");
}

TEST_F(WritingCommands, IgnoreRefusesAChangedTextAndOtherChapters) {
  exec("UPDATE chapters SET content = 'Abc 1' WHERE id = " + id());
  // The three texts differ from Abc 1 in case, in a digit and by one added letter. All are
  // refused, so the guard overlooks punctuation and spaces but not these.
  for (std::string expected : {"abc 1", "Abc 2", "Abcd 1"})
    EXPECT_EQ(
        app.call("main", "ignore_chapter_change", args({{"expectedContent", expected}})).value,
        "正文又改过了，请重新忽略这次改动")
        << expected;
  EXPECT_EQ(value("SELECT count(*) FROM ai_chapter_ignores"), 0);
  // A null expectedContent switches the guard off. This success is the single ignore counted at
  // the end.
  EXPECT_TRUE(app.call("main", "ignore_chapter_change", args({{"expectedContent", nullptr}})).ok);

  exec("INSERT INTO drafts (kind, title, sort) VALUES ('script', '剧本', 5)");
  std::int64_t draft = side.last_insert_rowid();
  exec("INSERT INTO chapters (title, sort, content, draft_id) VALUES ('集', 1, '台词', " +
       std::to_string(draft) + ")");
  std::int64_t episode = side.last_insert_rowid();
  // A chapter in another draft and an id that does not exist get the same answer.
  for (std::int64_t ch : {episode, std::int64_t{999999}})
    EXPECT_EQ(app.call("main", "ignore_chapter_change", args({{"chapterId", ch}})).value,
              "找不到这一章，它可能已被删除");
  EXPECT_EQ(value("SELECT count(*) FROM ai_chapter_ignores"), 1);
}

TEST_F(WritingCommands, IgnoreRefreshesChaptersWaitingOnItsText) {
  exec(
      "INSERT INTO chapters (title, sort, content, draft_id, change_status) "
      "VALUES ('二', 9, '下一章', 1, 'clean')");
  // The planted change belongs to this later chapter, names the first one as its old chapter and
  // has verify_retry set. Ignoring the first must therefore reach this chapter too. It starts as
  // clean, so a skipped refresh would show.
  std::int64_t later = side.last_insert_rowid();
  exec(
      "INSERT INTO ai_changes (name, kind, field, old_value, new_value, chapter_id, "
      "old_chapter_id, verify_retry) VALUES ('林秋', 'person', '身份', '甲', '乙', " +
      std::to_string(later) + ", " + id() + ", 1)");
  ASSERT_TRUE(app.call("main", "ignore_chapter_change", args()).ok);
  // Never analysed: its status is recomputed to 'new'.
  EXPECT_EQ(text("SELECT change_status FROM chapters WHERE id = " + std::to_string(later)), "new");
}

}  // namespace
}  // namespace quillstead::commands
