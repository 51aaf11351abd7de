// Saving a screenplay draft as a new book, on the whole application with
// real book files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/rows.h"
#include "support/running_app.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::exec_in;
using testing::RunningApp;

// Reads the file in binary, so comparisons are byte for byte with no newline translation. A file
// that cannot be opened reads as an empty string.
std::string bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Paths are relative to the folder and include subfolders and what lies in them, so a stray file
// or folder at any depth changes the set. The set also makes the comparison independent of the
// order the directory is walked in.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(folder))
    out.insert(fs::relative(e.path(), folder).string());
  return out;
}

// Gives the first column of the first row as text and expects that row to exist. A NULL comes back
// as "<null>", which keeps it apart from an empty text; later rows are not read. The connection is
// read-only, since several tests compare the file's bytes around these queries.
std::string one(const fs::path& file, const std::string& sql) {
  auto c = db::Connection::open(file, db::Connection::Mode::ReadOnly);
  EXPECT_TRUE(c);
  auto st = c->prepare(sql);
  EXPECT_TRUE(st) << sql;
  auto row = st->step();
  EXPECT_TRUE(row && *row) << sql;
  return st->optional_text(0).value_or("<null>");
}

// A novel book 长夜 with the screenplay draft 2 kept in its companion file.
class DraftSaveAs : public ::testing::Test {
 protected:
  // Declared before the paths because members are initialised in declaration order and each path
  // is built from the app's root.
  RunningApp app;
  fs::path books = app.root() / "books";
  // Not constant: save() reads this member, so a test can point it at another book and reuse the
  // helper.
  fs::path book = books / "长夜.dirad";
  fs::path companion = books / "长夜.稿件" / "剧本稿-2.dirad";

  // Leaves the novel's draft 1 active and creates the blank screenplay draft. The tests write the
  // ids 1 and 2 out as literals, so the new id is asserted here, along with the companion file
  // that goes with it.
  void SetUp() override {
    fs::create_directories(books);
    ASSERT_TRUE(app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}}).ok);
    auto id = app.call("main", "draft_create",
                       {{"bookPath", book.string()},
                        {"activeDraftId", 1},
                        {"title", "第一稿"},
                        {"blank", true},
                        {"copyDirad", false}});
    ASSERT_TRUE(id.ok) << id.value.dump();
    ASSERT_EQ(id.value, 2);
    ASSERT_TRUE(fs::exists(companion));
  }

  // The answer's value is the result on success and the refusal text on failure, so tests compare
  // it directly in both cases. The active draft is the one the caller believes is open, which is 1
  // after SetUp.
  testing::Answer save(Json request, std::int64_t active = 1) {
    return app.call("main", "draft_save_as",
                    {{"bookPath", book.string()}, {"activeDraftId", active}, {"request", request}});
  }
  // The title carries a space on each side on purpose: the tests expect "新剧" back, so the command
  // has to trim it. moveOut defaults to true here, and a test that only wants a copy passes false.
  static Json request(std::int64_t draft, const fs::path& path, bool move_out = true) {
    return {{"draftId", draft},
            {"path", path.string()},
            {"title", " 新剧 "},
            {"moveOut", move_out},
            {"keepSource", false}};
  }
};

TEST_F(DraftSaveAs, MakesAnIndependentBookOpensItAndMarksTheDraftMovedOut) {
  fs::path target = books / "新剧.dirad";
  auto a = save(request(2, target));
  ASSERT_TRUE(a.ok) << a.value.dump();
  // The move-out has its own result inside a successful answer, so ok alone does not show that the
  // old book was marked.
  EXPECT_EQ(a.value["moveError"], nullptr);
  EXPECT_EQ(a.value["book"]["title"], "新剧");
  EXPECT_EQ(a.value["book"]["draftId"], 2);

  // Its own identity, only the saved draft and an empty novel draft, no ties.
  std::string work_id = one(target, "SELECT value FROM meta WHERE key='work_id'");
  // The whole text must match: lower-case hex in UUID form, with the version digit 4 and the
  // variant digit fixed at a.
  EXPECT_TRUE(std::regex_match(
      work_id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-a[0-9a-f]{3}-[0-9a-f]{12}")))
      << work_id;
  std::string old_id = one(book, "SELECT value FROM meta WHERE key='work_id'");
  EXPECT_NE(work_id, old_id);
  EXPECT_EQ(one(target, "SELECT value FROM meta WHERE key='title'"), "新剧");
  EXPECT_EQ(one(target, "SELECT count(*) FROM meta WHERE key IN ('draft_id','dirad_copy')"), "0");
  // Each draft becomes id, kind, file and deleted_at run together, with NULL as nothing.
  // "1novel,2script" therefore also proves that neither row names a separate file or carries a
  // deletion mark, as either would add characters.
  EXPECT_EQ(one(target,
                "SELECT group_concat(id||kind||coalesce(file,'')||coalesce(deleted_at,''),',')"
                " FROM (SELECT * FROM drafts ORDER BY id)"),
            "1novel,2script");
  auto from = Json::parse(one(target, "SELECT value FROM meta WHERE key='detached_from'"));
  EXPECT_EQ(from["workId"], old_id);
  EXPECT_EQ(from["workTitle"], "长夜");
  EXPECT_EQ(from["draftId"], 2);
  EXPECT_EQ(from["draftTitle"], "第一稿");
  EXPECT_EQ(from["origins"], Json::array());

  // The old book keeps the draft as moved out, in both of its files.
  auto mark = Json::parse(one(book, "SELECT value FROM settings WHERE key='moved_out:2'"));
  // The time is taken from the new book's own record, so both books must carry the same moment.
  // Comparing whole objects also rejects an extra key in the mark.
  EXPECT_EQ(mark, (Json{{"path", target.string()}, {"title", "新剧"}, {"at", from["at"]}}));
  // The draft has a row in the book file and another in the companion, and the two must agree that
  // it is gone.
  EXPECT_NE(one(book, "SELECT deleted_at FROM drafts WHERE id=2"), "<null>");
  EXPECT_NE(one(companion, "SELECT deleted_at FROM drafts WHERE id=2"), "<null>");

  // The new book is the open one; nothing half-made is left beside it.
  auto list = app.call("main", "drafts_list", {{"bookPath", target.string()}});
  ASSERT_TRUE(list.ok) << list.value.dump();
  EXPECT_EQ(list.value["currentDraftId"], 2);
  // The command refuses a path that is not the open book, so this refusal text proves the old one
  // was replaced.
  EXPECT_EQ(app.call("main", "drafts_list", {{"bookPath", book.string()}}).value,
            "当前打开的作品或稿件已经切换，这次操作已取消");
  for (auto& name : names_in(books)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(DraftSaveAs, TheMainDraftOfAScreenplayBookIsOnlyCopied) {
  fs::path script_book = books / "剧.dirad";
  ASSERT_TRUE(app.call("main", "create_book",
                       {{"path", script_book.string()}, {"title", "剧"}, {"kind", "script"}})
                  .ok);
  // From here save() addresses the screenplay book instead of the one SetUp made.
  book = script_book;
  // The id is looked up by kind rather than assumed, since a screenplay book need not number its
  // drafts as the novel book does.
  std::int64_t main_draft =
      std::stoll(one(script_book, "SELECT id FROM drafts WHERE kind='script'"));
  auto list = app.call("main", "drafts_list", {{"bookPath", book.string()}});
  std::int64_t active = list.value["currentDraftId"];
  // Taken before both requests, so the comparison below covers the refused move-out as well as the
  // copy that succeeds.
  std::string before = bytes(script_book);
  EXPECT_EQ(save(request(main_draft, books / "副本.dirad"), active).value, "主稿只能另存一份副本");
  // The same path is used again. An existing file there would be refused, so this success also
  // shows that the refusal above created nothing.
  auto a = save(request(main_draft, books / "副本.dirad", false), active);
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(bytes(script_book), before);
  EXPECT_EQ(one(books / "副本.dirad", "SELECT count(*) FROM drafts"), "2");
}

// Every refusal, and a copy that fails its self-test, leaves both files and
// the folder exactly as they were.
TEST_F(DraftSaveAs, FailuresLeaveBothFilesAsTheyWere) {
  // One byte that is no database: the refusal depends on the name being taken, not on what the
  // file holds.
  fs::path taken = books / "已有.dirad";
  std::ofstream(taken) << "x";
  // A drafts folder with no book of its own beside it, so the refusal below has to come from the
  // folder's name.
  fs::create_directories(books / "别的.稿件");
  struct Case {
    Json request;
    std::string answer;
  };
  // Each request has a single thing wrong with it, so the expected text points at one check. Draft
  // 1 is the novel, draft 99 does not exist, and a title of two spaces is empty once trimmed.
  std::vector<Case> cases = {
      {request(2, taken), "这个位置已经有同名文件了：" + taken.string()},
      {request(2, book), "这个位置已经有同名文件了：" + book.string()},
      {{{"draftId", 2},
        {"path", (books / "甲.dirad").string()},
        {"title", "  "},
        {"moveOut", true},
        {"keepSource", false}},
       "书名不能为空"},
      {request(99, books / "甲.dirad"), "找不到这份稿，它可能已被删除"},
      {request(1, books / "甲.dirad"), "请选择一份剧本稿"},
      {request(2, books / "甲.nov"), "请选择 .dirad 作品文件"},
      {request(2, books / "别的.稿件" / "甲.dirad"), "请选择稿件文件夹以外的位置"},
  };
  // Taken after the decoy file and folder exist, so those count as part of the state to preserve.
  std::string book_before = bytes(book), companion_before = bytes(companion);
  auto names_before = names_in(books);
  for (auto& c : cases) {
    auto a = save(c.request);
    EXPECT_FALSE(a.ok) << c.request.dump();
    EXPECT_EQ(a.value, c.answer) << c.request.dump();
  }
  // A screenplay line pointing at a card that does not exist fails the check
  // of the finished copy.
  {
    // The inner block closes this connection before the companion's bytes are read again.
    auto c = db::Connection::open(companion, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    ASSERT_TRUE(
        c->exec("INSERT INTO chapters(draft_id,volume_id,title,sort,script_lines) VALUES"
                "(2,(SELECT id FROM volumes WHERE "
                "draft_id=2),'第一集',0,'[{\"type\":\"line\",\"e\":999}]')"));
  }
  // The insert above changed the companion, so its snapshot is renewed. The book file was not
  // touched and its first snapshot still holds.
  companion_before = bytes(companion);
  auto a = save(request(2, books / "甲.dirad"));
  EXPECT_EQ(a.value, "新作品自检失败，原稿已保留");
  EXPECT_EQ(bytes(book), book_before);
  EXPECT_EQ(bytes(companion), companion_before);
  // The failed copy had got as far as its check, so equal names here mean its file was removed
  // again.
  EXPECT_EQ(names_in(books), names_before);
  // The old book is still the open one.
  EXPECT_TRUE(app.call("main", "drafts_list", {{"bookPath", book.string()}}).ok);
}

// One value a row.
std::string rows(const fs::path& file, const std::string& sql) {
  return testing::joined(testing::rows_of(file, sql, {.null = "<null>"}), "\n");
}

// Three episodes adapted from the novel's two chapters: the first from both
// and from one the novel no longer has, the second from one, the third
// without a stored text.
TEST_F(DraftSaveAs, KeepsOrDropsTheNovelTextTheEpisodesWereMadeFrom) {
  // The book already has 第一章 in the novel draft; this adds the second chapter, so an episode can
  // name two sources.
  exec_in(book,
          "INSERT INTO chapters(draft_id,volume_id,title,sort) VALUES"
          "(1,(SELECT id FROM volumes WHERE draft_id=1),'第二章',1)");
  std::string c1 = one(book, "SELECT id FROM chapters WHERE title='第一章'");
  std::string c2 = one(book, "SELECT id FROM chapters WHERE title='第二章'");
  // The companion already holds an episode at sort 0. Sort 0 gets the list [c1,999,c2], sort 1 the
  // single source c2, and sort 2 the source c1 with an empty text. A CASE without ELSE gives NULL,
  // so each row fills only one of the two source columns.
  exec_in(companion,
          "INSERT INTO chapters(draft_id,volume_id,title,sort) VALUES"
          "(2,(SELECT id FROM volumes WHERE draft_id=2),'第2集',1),"
          "(2,(SELECT id FROM volumes WHERE draft_id=2),'第3集',2);"
          "INSERT INTO script_adaptations(chapter_id,source_snapshot,source_hash) SELECT id,"
          " CASE sort WHEN 0 THEN '原文一' WHEN 1 THEN '原文二' ELSE '' END,"
          " CASE sort WHEN 0 THEN 'h1' WHEN 1 THEN 'h2' ELSE '' END FROM chapters WHERE draft_id=2;"
          "INSERT INTO script_sources(chapter_id,source_draft_id,source_chapter_id,"
          "source_chapters_json) SELECT id,1,CASE sort WHEN 1 THEN " +
              c2 + " WHEN 2 THEN " + c1 + " END,CASE sort WHEN 0 THEN '[" + c1 + ",999," + c2 +
              "]' END FROM chapters WHERE draft_id=2");
  // In SQL a NULL makes the whole concatenation NULL, so a matching line also proves that none of
  // these columns is NULL.
  const std::string per_episode =
      "SELECT c.title||'|'||a.source_snapshot||'|'||a.source_hash||'|'||a.detached_source "
      "FROM script_adaptations a JOIN chapters c ON c.id=a.chapter_id ORDER BY c.sort";
  // With the text kept, the first episode names both chapters and skips 999. The third has a
  // source chapter but no stored text, so its title stays empty. With the text dropped, every
  // episode keeps just the work's title.
  struct Case {
    bool keep_source;
    std::string episodes;
  } cases[] = {
      {true,
       "第1集|原文一|h1|{\"workTitle\":\"长夜\",\"title\":\"第一章、第二章\"}\n"
       "第2集|原文二|h2|{\"workTitle\":\"长夜\",\"title\":\"第二章\"}\n"
       "第3集|||{\"workTitle\":\"长夜\",\"title\":\"\"}"},
      {false,
       "第1集|||{\"workTitle\":\"长夜\",\"title\":\"\"}\n"
       "第2集|||{\"workTitle\":\"长夜\",\"title\":\"\"}\n"
       "第3集|||{\"workTitle\":\"长夜\",\"title\":\"\"}"},
  };
  std::string companion_before = bytes(companion);
  for (auto& c : cases) {
    SCOPED_TRACE(c.keep_source);
    fs::path target = books / (c.keep_source ? "带原文.dirad" : "不带.dirad");
    Json req = request(2, target, false);
    req["keepSource"] = c.keep_source;
    auto a = save(req);
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(rows(target, per_episode), c.episodes);
    // The ties to the novel's chapters go in both cases.
    EXPECT_EQ(one(target, "SELECT count(*) FROM script_sources"), "0");
    EXPECT_EQ(one(target,
                  "SELECT count(*) FROM script_adaptations WHERE source_chapter_id IS NOT "
                  "NULL OR source_chapters_json IS NOT NULL"),
              "0");
    EXPECT_EQ(bytes(companion), companion_before);
    // A successful save leaves the new book open. Without reopening the old one, the next round
    // would be refused as a switched book.
    ASSERT_TRUE(app.call("main", "open_book", {{"path", book.string()}}).ok);
  }
}

// The move-out fails on its last write, after the new book is open: the
// answer says so beside the new book, and both files of the old book are
// byte for byte as they were, the draft still live in each.
TEST_F(DraftSaveAs, MoveOutFailingAfterTheNewBookIsOpenKeepsTheOldBookWhole) {
  // The move-out writes to two files, and each round makes one of them refuse. RAISE(ABORT)
  // carries its own message, which is how 磁盘已满 reaches the answer.
  struct Case {
    const char* name;
    fs::path file;
    std::string trigger;
  } cases[] = {
      {"the mark in the book file", book,
       "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key GLOB 'moved_out:*' "
       "BEGIN SELECT RAISE(ABORT, '磁盘已满'); END"},
      {"the row in the companion file", companion,
       "CREATE TRIGGER refuse BEFORE UPDATE OF deleted_at ON drafts WHEN NEW.deleted_at IS NOT "
       "NULL "
       "BEGIN SELECT RAISE(ABORT, '磁盘已满'); END"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The trigger is itself a change to the file, so it goes in before the snapshots are taken.
    exec_in(c.file, c.trigger);
    std::string book_before = bytes(book), companion_before = bytes(companion);
    // Each round needs its own name, because the book saved in the first round stays on disk and a
    // taken name is refused.
    fs::path target = books / (std::string("新剧-") + (c.file == book ? "甲" : "乙") + ".dirad");
    auto a = save(request(2, target));
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(a.value["moveError"], "读写书籍文件时出错：磁盘已满");
    EXPECT_EQ(a.value["book"]["path"], target.string());
    EXPECT_EQ(app.call("main", "current_book").value["path"], target.string());
    EXPECT_EQ(one(target, "SELECT count(*) FROM drafts WHERE id=2 AND deleted_at IS NULL"), "1");
    EXPECT_EQ(bytes(book), book_before);
    EXPECT_EQ(bytes(companion), companion_before);
    // In the companion's round nothing refuses the mark itself, so a count of 0 shows that it does
    // not outlive a failure in the other file.
    EXPECT_EQ(one(book, "SELECT count(*) FROM settings WHERE key GLOB 'moved_out:*'"), "0");
    EXPECT_EQ(one(book, "SELECT deleted_at FROM drafts WHERE id=2"), "<null>");
    EXPECT_EQ(one(companion, "SELECT deleted_at FROM drafts WHERE id=2"), "<null>");
    // Removed so that the next round meets one refusal only. This changes the file again, which is
    // why the snapshots are taken inside the loop.
    exec_in(c.file, "DROP TRIGGER refuse");
    ASSERT_TRUE(app.call("main", "open_book", {{"path", book.string()}}).ok);
  }
}

}  // namespace
}  // namespace quillstead::commands
