// Creating and importing new book files through the real schema.
#include "work/new_book.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "support/rows.h"
#include "support/temp_dir.h"
#include "work/book_fixtures.h"
#include "work/connection.h"
#include "work/migrate.h"
#include "work/opening.h"
#include "work/paths.h"
#include "work/repair.h"

namespace quillstead::work {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Gives one string per result row with the columns joined by a bar, so an empty column shows as
// two bars in a row: 第一章|0|1||0 is a chapter with empty content and a word count of 0.
std::vector<std::string> rows(db::Connection& conn, const std::string& sql) {
  return testing::rows_of(conn, sql);
}

TEST(NewBook, NovelStartsWithOneVolumeAndChapter) {
  TempDir dir;
  fs::path path = dir.path() / "长夜.dirad";
  // The title is padded with a space, a tab and the ideographic space U+3000, and all of them must
  // be trimmed before it is stored.
  auto conn = testing::make_book(path, " \t长夜\u3000 ");
  EXPECT_EQ(read_meta(conn, "title")->value(), "长夜");
  EXPECT_EQ(db::query_int64(conn, "PRAGMA application_id")->value_or(0), 1314278449);
  EXPECT_EQ(rows(conn, "SELECT title,sort,draft_id FROM volumes"),
            (std::vector<std::string>{"正文|0|1"}));
  EXPECT_EQ(rows(conn, "SELECT title,sort,draft_id,content,word_count FROM chapters"),
            (std::vector<std::string>{"第一章|0|1||0"}));
  // A novel stores no current draft, so the summary below has to arrive at draft 1 without the
  // setting.
  EXPECT_TRUE(rows(conn, "SELECT * FROM settings WHERE key='current_draft_id'").empty());
  auto info = book_summary(conn, path);
  EXPECT_EQ(info->draft_id, 1);
  EXPECT_EQ(info->chapter_count, 1);

  // Each book draws its own colour seed, also under the same title.
  auto other = testing::make_book(dir.path() / "另.dirad", "长夜");
  EXPECT_NE(read_meta(conn, "story_weave_color_seed")->value(),
            read_meta(other, "story_weave_color_seed")->value());
}

TEST(NewBook, ScreenplayStartsInItsOwnDraft) {
  TempDir dir;
  auto conn = testing::make_book(dir.path() / "剧.dirad", "剧", true);
  // Draft 1 comes with the schema, also in a screenplay book, so it is left out here to look at
  // the added draft alone.
  EXPECT_EQ(rows(conn, "SELECT id,kind,title,format,fidelity,sort FROM drafts WHERE id<>1"),
            (std::vector<std::string>{"2|script|剧本|short_drama|balanced|1"}));
  // The join is not limited to draft 2, so the single row also shows that no novel chapter was
  // seeded beside the episode.
  EXPECT_EQ(
      rows(conn,
           "SELECT v.title,c.title,c.draft_id FROM chapters c JOIN volumes v ON v.id=c.volume_id"),
      (std::vector<std::string>{"剧本|第1集|2"}));
  EXPECT_EQ(rows(conn, "SELECT key,value FROM settings WHERE key LIKE '%draft_id' ORDER BY key"),
            (std::vector<std::string>{"current_draft_id|2", "recent_script_draft_id|2"}));
  EXPECT_EQ(book_summary(conn, dir.path() / "剧.dirad")->draft_id, 2);
}

TEST(NewBook, RefusalsTouchNothing) {
  TempDir dir;
  fs::path existing = dir.path() / "旧.dirad";
  testing::write_bytes(existing, "author's bytes");
  auto none = [](db::Connection&) -> std::expected<void, AppError> { return {}; };

  // A title made only of whitespace, U+3000 included, counts as empty and is refused before
  // anything is created.
  auto blank = create_new_book_file(dir.path() / "空.dirad", " \u3000\t\n", none);
  EXPECT_EQ(blank.error(), AppError::empty_title());
  auto taken = create_new_book_file(existing, "书", none);
  EXPECT_EQ(taken.error(), AppError::already_exists(existing.string()));
  EXPECT_EQ(taken.error().text(), "这个位置已经有同名文件了：" + existing.string());
  auto no_folder = create_new_book_file(dir.path() / "无" / "书.dirad", "书", none);
  EXPECT_EQ(no_folder.error().kind(), AppError::Kind::Io);
  // Ordinary files cannot be created in /proc, even by root, so this fails whatever user runs the
  // test.
  auto unwritable = create_new_book_file("/proc/书.dirad", "书", none);
  EXPECT_EQ(unwritable.error().kind(), AppError::Kind::Io);

  // Compares names and bytes together: the old file is unchanged, and none of the four refusals
  // left a file beside it.
  EXPECT_EQ(testing::tree_of(dir.path()),
            (std::map<std::string, std::string>{{"旧.dirad", "author's bytes"}}));
}

TEST(NewBook, FailureAfterCreationRemovesFileAndJournal) {
  TempDir dir;
  fs::path path = dir.path() / "坏.dirad";
  auto failing = [](db::Connection& conn) -> std::expected<void, AppError> {
    // A journal exists while the transaction writes.
    (void)conn.exec("INSERT INTO volumes(title,sort) VALUES('x',0)");
    return std::unexpected(AppError::database("boom"));
  };
  // The callback's own error must come back unchanged, and the folder must end up empty, with
  // neither the half-built file nor its journal.
  auto made = create_new_book_file(path, "书", failing);
  EXPECT_EQ(made.error(), AppError::database("boom"));
  EXPECT_TRUE(testing::tree_of(dir.path()).empty());
}

// Every row of every table, and the schema itself, as sorted text.
std::vector<std::string> contents_of(db::Connection& conn) {
  std::vector<std::string> out = rows(conn, "SELECT type,name,tbl_name,sql FROM sqlite_master");
  for (const auto& table : rows(conn, "SELECT name FROM sqlite_master WHERE type='table'"))
    for (auto& row : rows(conn, "SELECT * FROM \"" + table + "\""))
      out.push_back(table + ": " + row);
  // user_version lives in the file header and not in a table, so the queries above would miss a
  // difference in it.
  out.push_back("version " + rows(conn, "PRAGMA user_version").front());
  // Row order carries no meaning for the comparison. The table name put before each row keeps
  // equal rows of different tables apart once they are mixed.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(NewBook, EachBookGetsTheMigratedSchemaWithItsOwnIdentity) {
  TempDir dir;
  // The reference is a database that runs the migrations itself, without create_new_book_file, so
  // that the two results can be compared row by row.
  auto replayed =
      db::Connection::open(dir.path() / "replayed.db", db::Connection::Mode::ReadWriteCreate);
  ASSERT_TRUE(replayed.has_value());
  ASSERT_TRUE(configure_work_connection(*replayed).has_value());
  ASSERT_TRUE(migrate_work_db(*replayed).has_value());
  auto none = [](db::Connection&) -> std::expected<void, AppError> { return {}; };
  auto first = create_new_book_file(dir.path() / "一.dirad", "书", none);
  auto second = create_new_book_file(dir.path() / "二.dirad", "书", none);
  ASSERT_TRUE(first && second);

  // What differs from book to book, and what the creation adds.
  const char* own =
      "UPDATE meta SET value='' WHERE key='work_id'; UPDATE drafts SET created_at='' WHERE id=1;"
      "DELETE FROM meta WHERE key IN ('title','story_weave_color_seed');";
  // Allows a minute of slack. The timestamps are ISO text of fixed width in UTC, so comparing them
  // as strings orders them by time; a created_at older than this was not set for this book.
  std::string now =
      rows(first->conn, "SELECT strftime('%Y-%m-%dT%H:%M:%SZ','now','-60 seconds')").front();
  for (auto* conn : {&first->conn, &second->conn}) {
    EXPECT_GE(rows(*conn, "SELECT created_at FROM drafts WHERE id=1").front(), now);
    EXPECT_EQ(
        rows(*conn, "SELECT count(*) FROM meta WHERE key='work_id' AND length(value)=36").front(),
        "1");
  }
  // These comparisons must come before the cleanup below, which gives the compared databases the
  // same work_id.
  EXPECT_NE(testing::work_id_of(first->conn), testing::work_id_of(second->conn));
  EXPECT_NE(testing::work_id_of(first->conn), testing::work_id_of(*replayed));
  for (auto* conn : {&first->conn, &*replayed}) testing::exec_ok(*conn, own);
  EXPECT_EQ(contents_of(first->conn), contents_of(*replayed));
}

TEST(NewBook, HandsBackAConnectionOnTheFinalPath) {
  TempDir dir;
  fs::path path = dir.path() / "长夜.dirad";
  auto conn = testing::make_book(path);
  // The journal of later writes must be named after the book, not the file it
  // was built in, or a crash would leave the book without its journal.
  EXPECT_EQ(fs::path(sqlite3_db_filename(conn.raw(), "main")), fs::canonical(path));
  // With journal mode delete, SQLite removes the journal at commit, which is why the folder holds
  // exactly one file at the end. Synchronous 2 is FULL. Both are connection settings that the
  // returned connection must carry.
  EXPECT_EQ(db::query_text(conn, "PRAGMA journal_mode")->value_or(""), "delete");
  EXPECT_EQ(db::query_int64(conn, "PRAGMA synchronous")->value_or(0), 2);
  EXPECT_EQ(testing::tree_of(dir.path()).size(), 1u);
}

TEST(NewBook, NameTakenWhileBuildingIsNeverOverwritten) {
  TempDir dir;
  fs::path path = dir.path() / "抢.dirad";
  // The callback runs after the early check for an existing file has passed, so the refusal has to
  // come from the later step that gives the finished book its name. That step must fail on a taken
  // name instead of replacing it.
  auto made = create_new_book_file(path, "书", [&](db::Connection& c) {
    testing::write_bytes(path, "another program's bytes");
    return seed_first_draft(c, false);
  });
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), AppError::already_exists(path.string()));
  EXPECT_EQ(testing::tree_of(dir.path()),
            (std::map<std::string, std::string>{{"抢.dirad", "another program's bytes"}}));
}

TEST(NewBook, RacingCreationsOfOneNameLeaveOneBook) {
  TempDir dir;
  fs::path path = dir.path() / "同名.dirad";
  // Sized before the threads start, so each one writes only its own slot and the vector never
  // moves. The optional lets a slot exist before there is a result.
  std::vector<std::optional<std::expected<NewBook, AppError>>> results(4);
  {
    // The jthreads join when this block closes, so the results are read only after all four
    // creations have ended.
    std::vector<std::jthread> racers;
    for (auto& result : results)
      racers.emplace_back([&] {
        result = create_new_book_file(path, "书",
                                      [](db::Connection& c) { return seed_first_draft(c, false); });
      });
  }
  int made = 0;
  for (const auto& result : results) {
    if (*result) {
      ++made;
    } else {
      // A loser may find the name taken at the early check or only when naming its finished file.
      // Both must give the same error, and no build file may stay behind.
      EXPECT_EQ(result->error(), AppError::already_exists(path.string()));
    }
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(testing::tree_of(dir.path()).size(), 1u);
}

// A crash of the whole process while a book is created: the child kills
// itself at the chosen point, the parent looks at what is left.
const char* g_kill_at_statement = nullptr;

int kill_on_statement(unsigned, void*, void* statement, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  if (sql && std::string_view(sql).starts_with(g_kill_at_statement)) ::kill(::getpid(), SIGKILL);
  return 0;
}

// Has the shape of an SQLite extension entry point. Once registered, it runs for each connection
// opened afterwards, which reaches the one create_new_book_file opens internally. Anything but
// SQLITE_OK would make that open fail.
int trace_every_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, kill_on_statement, nullptr);
  return SQLITE_OK;
}

// Being noreturn lets the content callbacks end here without returning a value. The exit code 3 is
// told apart from a death by signal in the parent.
[[noreturn]] void kill_self() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(3);
}

struct CrashCase {
  const char* name;
  const char* kill_at_statement;  // or null: the content kills
  std::function<std::expected<void, AppError>(db::Connection&)> content;
};

TEST(NewBook, CrashAnywhereLeavesTheNameFreeAndNoBook) {
  const std::vector<ImportVolume> volumes{{"卷一", {{"一", "山河"}, {"二", "风月"}}},
                                          {"卷二", {{"三", "人心"}}}};
  const std::vector<CrashCase> cases{
      {"inside the first content", nullptr,
       [](db::Connection& c) -> std::expected<void, AppError> {
         // The content is written in full before the kill, so the crash hits a build that already
         // holds rows, not an empty one.
         if (auto r = seed_first_draft(c, false); !r) return r;
         kill_self();
       }},
      {"inside an import", nullptr,
       [&](db::Connection& c) -> std::expected<void, AppError> {
         if (auto r = write_imported_volumes(volumes, c); !r) return r;
         kill_self();
       }},
      // Before the schema is complete, whether this process has built one
      // before or not.
      {"in the schema build", "PRAGMA user_version",
       [](db::Connection& c) { return seed_first_draft(c, true); }},
      {"with everything but the application id", "PRAGMA application_id",
       [](db::Connection& c) { return seed_first_draft(c, false); }},
  };
  for (const auto& crash : cases) {
    SCOPED_TRACE(crash.name);
    TempDir dir;
    fs::path path = dir.path() / "长夜.dirad";
    // The statement to kill at and the auto extension are set only in the child's copy of the
    // process, so the parent can create the book again below without being traced.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(20);  // a child stuck on a lock inherited from another thread fails the test instead
      if (crash.kill_at_statement) {
        g_kill_at_statement = crash.kill_at_statement;
        // SQLite declares the parameter as a function without arguments but calls it with the
        // entry point's real signature, hence the cast.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(trace_every_connection));
      }
      (void)create_new_book_file(path, "长夜", crash.content);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only SIGKILL proves the planned crash. An exit with 3 means the creation ran through without
    // reaching the kill point, and SIGALRM means the child hung.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child did not die where meant";

    // symlink_status does not follow links, so even a dangling link under the book's name would
    // count as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    // A build file may be left over, but it must not carry the book extension, open as a work or
    // be identified as a book.
    for (const auto& left : fs::directory_iterator(dir.path())) {
      SCOPED_TRACE(left.path().string());
      EXPECT_NE(name_extension(left.path().filename().native()), "dirad");
      EXPECT_FALSE(open_work_readonly(left.path()).has_value());
      EXPECT_FALSE(identify_book_file(left.path()).has_value());
    }
    // Whatever the crash left in the folder must not block a second attempt under the same name.
    auto again = create_new_book_file(path, "长夜",
                                      [](db::Connection& c) { return seed_first_draft(c, false); });
    if (!again) {
      ADD_FAILURE() << "creating it again: " << again.error().text();
      // Reading again->conn without a value would be undefined, so the case ends here and the
      // remaining ones still run.
      continue;
    }
    EXPECT_EQ(read_meta(again->conn, "title")->value_or(""), "长夜");
    EXPECT_TRUE(identify_book_file(path).has_value());
  }
}

TEST(ImportBook, WritesVolumesWithChaptersInOrder) {
  TempDir dir;
  fs::path path = dir.path() / "导入.dirad";
  // Volume A has no chapters and is dropped, so the next volume gets sort 0 and C gets 1. The
  // blank volume title becomes 正文 and the blank chapter title 无题.
  std::vector<ImportVolume> volumes{
      {"A", {}},
      {"  ", {{"一", "a\r\nb\rc"}, {" ", "\n\n正文 内容\n\n"}}},
      {"C", {{"三", "x"}}},
  };
  auto made = create_new_book_file(
      path, "导入", [&](db::Connection& c) { return write_imported_volumes(volumes, c); });
  ASSERT_TRUE(made.has_value()) << made.error().debug();
  EXPECT_EQ(rows(made->conn, "SELECT title,sort FROM volumes ORDER BY sort"),
            (std::vector<std::string>{"正文|0", "C|1"}));
  // Both \r\n and a lone \r become \n, while blank lines around the text are kept. Whitespace does
  // not count as words: a, b and c give 3, and 正文 内容 gives 4.
  EXPECT_EQ(
      rows(made->conn,
           "SELECT v.sort,c.title,c.sort,c.content,c.word_count FROM chapters c "
           "JOIN volumes v ON v.id=c.volume_id ORDER BY v.sort,c.sort"),
      (std::vector<std::string>{"0|一|0|a\nb\nc|3", "0|无题|1|\n\n正文 内容\n\n|4", "1|三|0|x|1"}));
  EXPECT_TRUE(rows(made->conn, "SELECT * FROM settings WHERE key LIKE '%draft%'").empty());
}

// The mention index is part of the file that takes the book's name, so the
// check after the import writes nothing.
TEST(ImportBook, TheNamedFileCarriesItsMentionIndex) {
  TempDir dir;
  fs::path path = dir.path() / "导入.dirad";
  std::vector<ImportVolume> volumes{{"卷一", {{"一", "山河"}, {"二", "风月"}}}};
  auto made = create_new_book_file(
      path, "导入", [&](db::Connection& c) { return write_imported_book(volumes, c); });
  ASSERT_TRUE(made.has_value()) << made.error().debug();
  EXPECT_EQ(rows(made->conn, "SELECT value FROM meta WHERE key='mention_index_version'"),
            (std::vector<std::string>{"1"}));
  // Taken while the connection is still open. With the delete journal, committed data is in the
  // main file, so equal bytes afterwards mean that ensure_mention_index found the index current
  // and wrote nothing.
  const std::string before = testing::file_bytes(path);
  ASSERT_TRUE(ensure_mention_index(made->conn).has_value());
  EXPECT_EQ(testing::file_bytes(path), before);
}

}  // namespace
}  // namespace quillstead::work
