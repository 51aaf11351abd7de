// The book commands on the whole application (headless shell), with real
// book files in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>

#include "backup/backup.h"
#include "json/value.h"
#include "prefs/prefs.h"
#include "session/app_state.h"
#include "session/book_install.h"
#include "support/running_app.h"
#include "work/book_fixtures.h"
#include "work/connection.h"
#include "work/new_book.h"
#include "work/opening.h"
#include "work/safety_copy.h"

namespace quillstead::commands {

using session::AppState;
using session::current_book_identity;

namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::RunningApp;

// Each test gets its own running application and an empty books folder under that application's
// root. Commands go through the main window as a page would send them, so the answers compared
// here are the JSON values and messages a page receives.
class BookCommands : public ::testing::Test {
 protected:
  RunningApp app;
  // Must stay declared after app: members are initialised in order of declaration, and this one
  // asks app for its root.
  fs::path books = app.root() / "books";
  void SetUp() override { fs::create_directories(books); }

  // Runs a command that is expected to succeed. A failure is recorded with EXPECT, so the test
  // goes on and the error value is returned in place of the answer; later checks in the same test
  // may then fail as a consequence of the first.
  Json ok(const std::string& cmd, Json args = Json::object()) {
    auto a = app.call("main", cmd, std::move(args));
    EXPECT_TRUE(a.ok) << cmd << ": " << a.value.dump();
    return a.value;
  }
  // Runs a command that is expected to fail and returns its message. A plain string is unwrapped,
  // so tests compare it without JSON quotes; another kind of value comes back as its JSON text and
  // shows up readable in the failed comparison.
  std::string refused(const std::string& cmd, Json args = Json::object()) {
    auto a = app.call("main", cmd, std::move(args));
    EXPECT_FALSE(a.ok) << cmd << " answered " << a.value.dump();
    return a.value.is_string() ? a.value.get<std::string>() : a.value.dump();
  }
  // The whole summary record of an open book. Tests compare it with ==, so an additional field in
  // the answer, such as the note about an unsaved recent list, makes the comparison fail.
  Json info(const fs::path& p, const std::string& title, int draft, int chapters, int words) {
    return {{"path", p.string()},
            {"title", title},
            {"draftId", draft},
            {"chapterCount", chapters},
            {"wordCount", words}};
  }
  // Reads the settings straight from disk, past the application, to see what was really saved. A
  // file that cannot be opened gives a JSON null.
  Json prefs_file() {
    std::ifstream in(app.shell().folders().config / "prefs.json");
    return in ? Json::parse(in) : Json();
  }
  fs::path backups_of(const fs::path& book) {
    return work::work_backup_dir(app.root() / "docs" / "小说备份", book);
  }
};

TEST_F(BookCommands, CreateCloseOpenAndCurrent) {
  // The listener is registered before the create, since the create is what sets off the event
  // waited for below.
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "inspiration-changed"}}).ok);
  fs::path novel = books / "长夜.dirad";
  // The blanks around the title are dropped before it is stored: " 长夜 " is answered as "长夜". A new
  // novel starts on draft 1 with one chapter and no words.
  EXPECT_EQ(ok("create_book", {{"path", novel.string()}, {"title", " 长夜 "}}),
            info(novel, "长夜", 1, 1, 0));
  EXPECT_EQ(ok("current_book"), info(novel, "长夜", 1, 1, 0));
  EXPECT_TRUE(app.wait_event("main", "inspiration-changed"));

  EXPECT_EQ(ok("close_book"), nullptr);
  EXPECT_EQ(refused("current_book"), "还没有打开任何书");
  EXPECT_EQ(ok("close_book"), nullptr);  // nothing open: still fine
  // The close backed the new book up once.
  EXPECT_EQ(backup::list_work_backups(app.root() / "docs" / "小说备份", novel).size(), 1u);

  EXPECT_EQ(ok("open_book", {{"path", novel.string()}}), info(novel, "长夜", 1, 1, 0));
  fs::path play = books / "剧.dirad";
  // Created while the novel is still open, so this also covers a switch without a close in
  // between. A book of kind "script" starts on draft 2, not on draft 1.
  EXPECT_EQ(ok("create_book", {{"path", play.string()}, {"title", "剧"}, {"kind", "script"}}),
            info(play, "剧", 2, 1, 0));
  EXPECT_EQ(ok("open_book", {{"path", novel.string()}}), info(novel, "长夜", 1, 1, 0));
  // The latest opened book comes first and a book is listed once: the novel was created, reopened,
  // and opened again after the play, yet it has a single entry, at the head.
  EXPECT_EQ(prefs_file()["recent"],
            Json::parse(R"([{"path":")" + novel.string() + R"(","title":"长夜"},{"path":")" +
                        play.string() + R"(","title":"剧"}])"));

  // The inspiration library knows the book by its work id.
  auto store = db::Connection::open(app.shell().folders().data / "灵感" / "inspiration.db",
                                    db::Connection::Mode::ReadOnly);
  ASSERT_TRUE(store.has_value());
  // One row for each book, not for each opening: the novel was opened three times, counting its
  // creation, and adds one row.
  EXPECT_EQ(db::query_int64(*store, "SELECT COUNT(*) FROM books")->value_or(0), 2);
}

// Every window hears which book and draft are open after each switch, so a
// page still on the former one can stop taking typing at once.
TEST_F(BookCommands, EveryOpenCloseAndDraftSwitchIsTold) {
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "open-book-changed"}}).ok);
  // Picks the payloads of this one event out of all that were recorded, in order of arrival. It
  // reads the full record at each call, so it is called once, at the end.
  auto told = [&] {
    std::vector<Json> seen;
    for (const auto& e : app.events())
      if (e.event == "open-book-changed") seen.push_back(e.payload);
    return seen;
  };
  fs::path novel = books / "长夜.dirad";
  fs::path other = books / "短昼.dirad";
  ok("create_book", {{"path", novel.string()}, {"title", "长夜"}});
  ok("create_book", {{"path", other.string()}, {"title", "短昼"}});
  ok("open_book", {{"path", novel.string()}});
  auto draft = ok("draft_create", {{"bookPath", novel.string()},
                                   {"activeDraftId", 1},
                                   {"title", "第一稿"},
                                   {"blank", true},
                                   {"copyDirad", false}});
  // activeDraftId is the draft the caller is working in and draftId the one to switch to. After
  // the switch the two are the same, so the first is updated before the command is sent again.
  Json on_draft = {{"bookPath", novel.string()}, {"activeDraftId", 1}, {"draftId", draft}};
  ok("draft_set_current", on_draft);
  // Making the current draft current again changes nothing and tells nothing.
  on_draft["activeDraftId"] = draft;
  ok("draft_set_current", on_draft);
  ok("close_book");
  ok("close_book");

  auto at = [](const fs::path& p, Json draft_id) {
    return Json{{"bookPath", p.string()}, {"draftId", std::move(draft_id)}};
  };
  // Five events for the steps above: two creates, the reopening of the first book, the draft
  // switch, and one close. Creating the second book tells only the new state, with no closed state
  // in between. Making the draft, choosing it a second time and closing a second time add nothing.
  // A close is told with both fields null, not left out.
  EXPECT_EQ(told(), (std::vector<Json>{at(novel, 1), at(other, 1), at(novel, 1), at(novel, draft),
                                       Json{{"bookPath", nullptr}, {"draftId", nullptr}}}));
}

// Every refusal here must come before anything is written: the folder listing taken before the
// first command has to match the one after the last, and no book may have become the open one.
TEST_F(BookCommands, CreateAndImportRefusalsLeaveTheFolderAsItWas) {
  fs::path existing = books / "旧.dirad";
  testing::write_bytes(existing, "author's bytes");
  auto before = testing::tree_of(books);
  EXPECT_EQ(refused("create_book", {{"path", existing.string()}, {"title", "书"}}),
            "这个位置已经有同名文件了：" + existing.string());
  // The title is an ordinary space followed by an ideographic space (U+3000), so trimming has to
  // know the wide blank that Chinese input methods type, or this would pass as a title.
  EXPECT_EQ(refused("create_book", {{"path", (books / "新.dirad").string()}, {"title", " \u3000"}}),
            "书名不能为空");
  // For malformed arguments only the name of the offending field is checked, not the wording of
  // the message.
  EXPECT_NE(refused("create_book",
                    {{"path", (books / "新.dirad").string()}, {"title", "书"}, {"kind", "poem"}})
                .find("kind"),
            std::string::npos);
  EXPECT_NE(refused("create_book", {{"path", (books / "新.dirad").string()}}).find("title"),
            std::string::npos);
  // A volume without chapters counts as nothing to import. The title is empty too, but the answer
  // is about the chapters.
  EXPECT_EQ(refused("import_book", {{"path", (books / "新.dirad").string()},
                                    {"title", ""},
                                    {"volumes", {{{"title", "卷"}, {"chapters", Json::array()}}}}}),
            "没有可以导入的章节");
  EXPECT_EQ(refused("import_book",
                    {{"path", existing.string()},
                     {"title", "书"},
                     {"volumes",
                      {{{"title", "卷"}, {"chapters", {{{"title", "一"}, {"content", "x"}}}}}}}}),
            "这个位置已经有同名文件了：" + existing.string());
  // The volume title is a number where text is expected. The message must name the volumes
  // argument.
  EXPECT_NE(refused("import_book", {{"path", (books / "新.dirad").string()},
                                    {"title", "书"},
                                    {"volumes", {{{"title", 3}, {"chapters", Json::array()}}}}})
                .find("volumes"),
            std::string::npos);
  EXPECT_EQ(testing::tree_of(books), before);
  EXPECT_EQ(refused("current_book"), "还没有打开任何书");
}

TEST_F(BookCommands, ImportAnswersTheNewBook) {
  fs::path path = books / "旧稿.dirad";
  Json volumes = {
      {{"title", "空"}, {"chapters", Json::array()}},
      {{"title", "第一卷"},
       {"chapters",
        {{{"title", "一"}, {"content", "甲乙\r\n丙"}}, {{"title", ""}, {"content", " 丁 "}}}}}};
  // The empty volume adds no chapter, so two chapters remain. The word count takes characters and
  // leaves out line breaks and blanks: "甲乙\r\n丙" gives 3 and " 丁 " gives 1, together 4. The second
  // chapter has an empty title and is imported all the same.
  EXPECT_EQ(ok("import_book", {{"path", path.string()}, {"title", "旧稿"}, {"volumes", volumes}}),
            info(path, "旧稿", 1, 2, 4));
  auto conn = work::open_work_readonly(path);
  ASSERT_TRUE(conn.has_value());
  // The import itself stamps the index version, before the book has been opened a second time.
  EXPECT_EQ(work::read_meta(*conn, "mention_index_version")->value_or(""), "1");
}

// Runs through files that cannot be opened as books. Each has to be refused with its own message,
// stay on disk unchanged, and leave the book that was open before still open.
TEST_F(BookCommands, OpeningBadFilesKeepsThemAndTheOpenBook) {
  fs::path good = books / "好.dirad";
  ok("create_book", {{"path", good.string()}, {"title", "好"}});

  // Makes a proper book and then changes only its version number, so the version is the sole
  // reason for a refusal. The connection closes at the end of the lambda, before the application
  // touches the file.
  auto book_at = [&](const fs::path& p, int version) {
    auto conn = testing::make_book(p);
    testing::exec_ok(conn, "PRAGMA user_version = " + std::to_string(version));
  };
  // Keeps the first third of a real book. The beginning still looks like a book, so the answer is
  // that it is damaged, not that it is a foreign file. The connection returned by make_book is a
  // temporary that ends with its statement, so the bytes are read from a closed database.
  auto truncated = [&](const fs::path& p) {
    testing::make_book(p);
    auto bytes = testing::file_bytes(p);
    testing::write_bytes(p, bytes.substr(0, bytes.size() / 3));
  };
  // The versions sit just outside the accepted range: 52 is one above the supported 51 and is
  // answered as a newer book, while -1 is answered as no book at all.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string text;
  } cases[] = {
      {"文本.dirad", [](const fs::path& p) { testing::write_bytes(p, "第一章\n"); },
       "这个文件不是本软件的书，无法打开"},
      {"空.dirad", [](const fs::path& p) { testing::write_bytes(p, ""); },
       "这个文件不是本软件的书，无法打开"},
      {"新版.dirad", [&](const fs::path& p) { book_at(p, 52); },
       "这本书是用更新版本的软件保存的（版本 52，当前支持 51），请先升级软件"},
      {"负版.dirad", [&](const fs::path& p) { book_at(p, -1); },
       "这个文件不是本软件的书，无法打开"},
      {"残缺.dirad", truncated, "这个书籍文件不完整或已损坏，无法打开。请改用备份"},
  };
  for (const auto& c : cases) {
    fs::path p = books / c.name;
    c.make(p);
    // Taken after the bad file is made, so the comparison covers that file as well as any stray
    // file the attempt might leave beside it.
    auto before = testing::tree_of(books);
    auto text = refused("open_book", {{"path", p.string()}});
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(testing::tree_of(books), before) << c.name;
  }
  // SQLite can create a database that is not there when it opens one, so a missing path must be
  // refused without an empty file appearing in its place.
  fs::path missing = books / "无.dirad";
  EXPECT_EQ(refused("open_book", {{"path", missing.string()}}),
            "找不到这个文件：" + missing.string());
  // A folder gets the same answer as a path where nothing exists.
  EXPECT_EQ(refused("open_book", {{"path", books.string()}}), "找不到这个文件：" + books.string());
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(ok("current_book")["path"], good.string());
}

TEST_F(BookCommands, MainPathOfACompanionFile) {
  fs::path book = books / "甲.dirad";
  std::string work_id;
  {
    // The connection lives in a block of its own, so the book is closed before the commands below
    // read it.
    auto conn = testing::make_book(book);
    work_id = testing::work_id_of(conn);
  }
  fs::path draft = books / "甲.稿件" / "一.dirad";
  // The companion carries the work id of the main book and the number of the draft it holds. Asked
  // for either file, the command answers the path of the main book.
  testing::make_companion(draft, work_id, "2");
  EXPECT_EQ(ok("book_main_path", {{"path", book.string()}}), book.string());
  EXPECT_EQ(ok("book_main_path", {{"path", draft.string()}}), book.string());
  fs::path missing = books / "无.dirad";
  EXPECT_EQ(refused("book_main_path", {{"path", missing.string()}}),
            "找不到这个文件：" + missing.string());
  // Opening the companion opens the whole book.
  EXPECT_EQ(ok("open_book", {{"path", draft.string()}})["path"], book.string());
}

// The backup and reveal commands take the path of the book the page believes is open. With no book
// open they say so; with a different book open they cancel, so that a page left behind by a switch
// cannot act on the wrong book.
TEST_F(BookCommands, BackupCommandsCheckTheBookAndCopyWhenChanged) {
  fs::path book = books / "甲.dirad";
  EXPECT_EQ(refused("backup_status", {{"bookPath", book.string()}}), "还没有打开任何书");
  EXPECT_EQ(refused("backup_tick", {{"bookPath", book.string()}}), "还没有打开任何书");
  EXPECT_EQ(refused("book_reveal", {{"bookPath", book.string()}}), "还没有打开任何书");
  ok("create_book", {{"path", book.string()}, {"title", "甲"}});
  const std::string changed = "当前打开的作品或稿件已经切换，这次操作已取消";
  for (const char* cmd : {"backup_status", "backup_now", "backup_tick", "book_reveal"})
    EXPECT_EQ(refused(cmd, {{"bookPath", (books / "乙.dirad").string()}}), changed) << cmd;

  // Creating a book makes no backup yet: the folder is already known, but the last backup is null.
  auto status = ok("backup_status", {{"bookPath", book.string()}});
  EXPECT_EQ(status, Json({{"folder", backups_of(book).string()}, {"last", nullptr}}));
  auto ticked = ok("backup_tick", {{"bookPath", book.string()}, {"activeDraftId", 1}});
  EXPECT_TRUE(ticked["last"].is_string());
  // Nothing has changed since the first tick, so the second gives the same answer and adds no
  // copy; the count below stays at 1.
  EXPECT_EQ(ok("backup_tick", {{"bookPath", book.string()}}), ticked);
  EXPECT_EQ(std::distance(fs::directory_iterator(backups_of(book)), fs::directory_iterator()), 1);
  // An explicit backup copies even an unchanged book, which brings the count to 2. The path has a
  // "." in the middle, so the check for the open book must compare places, not the spelling of
  // paths.
  ok("backup_now", {{"bookPath", (books / "." / "甲.dirad").string()}});
  EXPECT_EQ(std::distance(fs::directory_iterator(backups_of(book)), fs::directory_iterator()), 2);
}

// With no program on the path to show the folder, the author reads why in
// the program's words.
TEST_F(BookCommands, RevealWithoutAFileManagerSaysWhyInTheProgramsWords) {
  fs::path book = books / "甲.dirad";
  ok("create_book", {{"path", book.string()}, {"title", "甲"}});
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // An empty folder on the path, not a missing PATH: without the variable, a program search falls
  // back to a default list of folders and could still find a file manager.
  const fs::path empty = books / "no-programs";
  fs::create_directories(empty);
  ::setenv("PATH", empty.c_str(), 1);
  // The helper records a failure without leaving the test, so the next line puts PATH back in
  // either case. The variable belongs to the whole process, later tests included.
  const std::string answer = refused("book_reveal", {{"bookPath", book.string()}});
  ::setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(answer, "读写文件时出错：文件或文件夹不存在");
}

TEST_F(BookCommands, CurrentDraftInACompanionFileIsOpenedForWork) {
  fs::path book = books / "甲.dirad";
  fs::path draft = books / "甲.稿件" / "一.dirad";
  std::string work_id;
  {
    auto conn = testing::make_book(book);
    work_id = testing::work_id_of(conn);
    // The main book lists draft 2 with its file given relative to the book's own folder, and names
    // that draft as the current one. Opening the book therefore has to follow the row into the
    // companion.
    testing::exec_ok(
        conn,
        "INSERT INTO drafts(id,kind,title,sort,file) VALUES(2,'script','一',1,'甲.稿件/一.dirad');"
        "INSERT INTO settings(key,value) VALUES('current_draft_id','2')");
  }
  fs::create_directories(draft.parent_path());
  {
    auto conn = testing::make_book(draft, "剧本", true);  // its own draft 2 with one episode
    // A freshly made file has a work id of its own. It is replaced by the book's, and the draft
    // number is added, so that the file counts as the companion of this very draft.
    testing::exec_ok(conn, "UPDATE meta SET value='" + work_id +
                               "' WHERE key='work_id';"
                               "INSERT INTO meta(key,value) VALUES('draft_id','2')");
  }
  // The title is the book's, not the one the companion file carries; the
  // counts are the draft's.
  EXPECT_EQ(ok("open_book", {{"path", book.string()}}), info(book, "长夜", 2, 1, 0));
  {
    auto& state = app.shell().state<AppState>();
    // The open book is shared with the command handlers and may only be read under this lock. The
    // block ends it before close_book is called.
    std::lock_guard lock(state.book_slot.mutex);
    EXPECT_EQ(state.book_slot.value->draft_file, draft);
    EXPECT_EQ(state.book_slot.value->draft_id, 2);
  }
  ok("close_book");

  // The companion went missing: the main draft becomes current, and stays so.
  fs::rename(draft.parent_path(), books / "别处");
  EXPECT_EQ(ok("open_book", {{"path", book.string()}}), info(book, "长夜", 1, 1, 0));
  ok("close_book");
  // Read from the closed file, not from the application, to show that the fallback to draft 1 was
  // saved in the book and not merely used for that one session.
  auto conn = work::open_work_readonly(book);
  EXPECT_EQ(work::read_setting_int(*conn, "current_draft_id")->value_or(0), 1);
}

// Opening the book that is already open builds a new record with a new token, though path and
// title stay the same. The recent list still has one entry afterwards.
TEST_F(BookCommands, ReopeningTheOpenBookReplacesItsRecord) {
  fs::path book = books / "甲.dirad";
  ok("create_book", {{"path", book.string()}, {"title", "甲"}});
  auto& state = app.shell().state<AppState>();
  // Locks anew for each reading, so the lock is not held while a command runs.
  auto token_now = [&] {
    std::lock_guard lock(state.book_slot.mutex);
    return state.book_slot.value->token;
  };
  auto before = token_now();
  ok("open_book", {{"path", book.string()}});
  EXPECT_NE(token_now(), before);
  EXPECT_EQ(prefs_file()["recent"].size(), 1u);

  auto identity = current_book_identity(state);
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->title, "甲");
  EXPECT_EQ(identity->path, book.string());
  EXPECT_EQ(identity->work_id.size(), 36u);
  ok("close_book");
  EXPECT_FALSE(current_book_identity(state).has_value());
}

// What tells one version of the settings file from another: its bytes, and
// the inode and time a rewrite (a new file renamed over it) changes.
std::tuple<std::string, ino_t, std::int64_t> settings_file_look(const fs::path& config) {
  const fs::path file = config / "prefs.json";
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The time is folded into one number of nanoseconds: 2 seconds and 5 nanoseconds give
  // 2000000005. Whole seconds would be too coarse, since two rewrites in a test can fall within
  // the same second.
  return {bytes, st.st_ino, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

// Opening a book that already heads the recent list must not rewrite the settings file, not even
// with the same content; the inode and time in the compared tuple would give that away.
TEST_F(BookCommands, OpeningTheFirstRecentBookLeavesTheSettingsFileAlone) {
  const fs::path config = app.shell().folders().config;
  fs::path first = books / "甲.dirad";
  fs::path second = books / "乙.dirad";
  // The second book is created first, so that the other one heads the list when the first look is
  // taken.
  ok("create_book", {{"path", second.string()}, {"title", "乙"}});
  ok("create_book", {{"path", first.string()}, {"title", "甲"}});
  const auto before = settings_file_look(config);

  ok("open_book", {{"path", first.string()}});  // the open book again
  EXPECT_EQ(settings_file_look(config), before);
  ok("close_book");
  ok("open_book", {{"path", first.string()}});
  EXPECT_EQ(settings_file_look(config), before);

  // A change of order is still written, both ways.
  ok("open_book", {{"path", second.string()}});
  const auto swapped = settings_file_look(config);
  EXPECT_NE(swapped, before);
  EXPECT_EQ(prefs_file()["recent"][0]["path"], second.string());
  ok("open_book", {{"path", first.string()}});
  EXPECT_NE(settings_file_look(config), swapped);
  EXPECT_EQ(prefs_file()["recent"][0]["path"], first.string());
  EXPECT_EQ(prefs_file()["recent"].size(), 2u);
}

// Walks through the steps of an open by hand, because a change by someone else has to be placed
// exactly between reading the settings and listing the book. A command sent to the application
// would leave no such gap to use.
TEST_F(BookCommands, ASettingsChangeDuringAnOpenIsKept) {
  auto& state = app.shell().state<AppState>();
  const fs::path config = app.shell().folders().config;
  fs::path first = books / "甲.dirad";
  ok("create_book", {{"path", first.string()}, {"title", "甲"}});
  // With this book created last, the first one is not at the head, so opening it gives the recent
  // list something to write.
  ok("create_book", {{"path", (books / "乙.dirad").string()}, {"title", "乙"}});
  ok("close_book");
  // The open reads the settings, then something else saves a change before
  // the book is listed: the list is put into the changed record.
  auto read = session::read_settings(config, state);
  ASSERT_TRUE(read.has_value());
  // A copy: the settings held in read keep the old theme and are handed over below as the outdated
  // record. Had that record been saved as it is, the theme "dark" would be lost.
  auto changed = read->prefs;
  changed.theme = "dark";
  ASSERT_TRUE(prefs::save_prefs(config, changed).has_value());
  auto conn = work::open_work_connection(first);
  ASSERT_TRUE(conn.has_value());
  auto book = work::load_opened_book_state(first, std::move(*conn));
  // The summary is taken while the book is still held here; the install below takes the book over
  // by move.
  auto info = work::open_book_summary(*book);
  ASSERT_TRUE(info.has_value());
  // The returned value would carry a problem; none is expected, so it must be empty.
  EXPECT_FALSE(
      session::install_open_book(app.shell(), state, std::move(book), *info, std::move(read))
          .has_value());
  EXPECT_EQ(prefs_file()["theme"], "dark");
  EXPECT_EQ(prefs_file()["recent"][0]["path"], first.string());
}

// Opening a FIFO for reading waits until a writer appears, so an open without a look at the file
// type first would hang the command. The device is reached through a symbolic link, so the type
// that counts is that of the link's target.
TEST_F(BookCommands, SpecialFilesAreRefusedAtOnceAndTheProgramKeepsServing) {
  fs::path good = books / "好.dirad";
  ok("create_book", {{"path", good.string()}, {"title", "好"}});
  fs::path fifo = books / "管道.dirad";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::path device = books / "设备.dirad";
  fs::create_symlink("/dev/null", device);
  for (const fs::path& p : {fifo, device}) {
    std::string text = "这不是一个书籍文件，无法打开：" + p.string();
    EXPECT_EQ(refused("book_main_path", {{"path", p.string()}}), text);
    EXPECT_EQ(refused("open_book", {{"path", p.string()}}), text);
  }
  // A reader still stuck on the FIFO is let go, so the app can shut down.
  if (int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); w >= 0) ::close(w);
  EXPECT_EQ(ok("current_book")["path"], good.string());
}

// What a create that crashed just before its move leaves: a complete book
// under the hidden build name.
fs::path build_leftover(const fs::path& folder) {
  // A real, complete book is made under an ordinary name and only then renamed, after its
  // connection has closed. Its content gives no reason for a refusal, so the tests see the effect
  // of the name alone.
  fs::path made = folder / "完整.dirad";
  { auto conn = testing::make_book(made); }
  fs::path left = folder / ".new-book-00000000000000aa.tmp";
  fs::rename(made, left);
  return left;
}

TEST_F(BookCommands, ABuildFileIsNeverOpenedNorListed) {
  fs::path left = build_leftover(books);
  fs::path good = books / "好.dirad";
  ok("create_book", {{"path", good.string()}, {"title", "好"}});
  Json volumes = {{{"title", "卷"}, {"chapters", {{{"title", "一"}, {"content", "x"}}}}}};
  const std::string not_a_book = "这个文件不是本软件的书，无法打开";
  const std::string taken_name = "这个文件名是新建书时的临时文件名，请换一个名字";
  // Two kinds of refusal: the leftover exists and is denied as a book, while the create and import
  // name files that do not exist and are turned down for the name itself.
  const std::vector<std::tuple<std::string, Json, std::string>> cases{
      {"open_book", {{"path", left.string()}}, not_a_book},
      {"book_main_path", {{"path", left.string()}}, not_a_book},
      {"create_book",
       {{"path", (books / ".new-book-1.tmp").string()}, {"title", "书"}},
       taken_name},
      {"import_book",
       {{"path", (books / ".new-book-2.tmp").string()}, {"title", "书"}, {"volumes", volumes}},
       taken_name},
  };
  auto before = testing::tree_of(books);
  for (const auto& [cmd, args, text] : cases) {
    SCOPED_TRACE(cmd);
    EXPECT_EQ(refused(cmd, args), text);
  }
  EXPECT_EQ(testing::tree_of(books), before);
  EXPECT_EQ(ok("current_book")["path"], good.string());

  // A recent list written by an older version that took one for a book.
  Json prefs = prefs_file();
  prefs["recent"] = Json::array(
      {{{"path", left.string()}, {"title", "完整"}}, {{"path", good.string()}, {"title", "好"}}});
  // Written to disk directly, as the application would not list such a file itself. When the
  // settings are read, the build file is dropped and the proper book keeps its entry.
  testing::write_prefs_file(app.shell().folders().config, prefs.dump());
  EXPECT_EQ(ok("get_prefs")["recent"], Json::array({{{"path", good.string()}, {"title", "好"}}}));
}

// The book is made, opened or imported all the same; the answer says that the
// recent list was not saved, and why.
TEST_F(BookCommands, ARecentListThatCannotBeSavedIsSaid) {
  fs::path old = books / "旧.dirad";
  { auto conn = testing::make_book(old, "旧"); }
  // A folder where the settings file should be: neither read nor replaced.
  fs::create_directories(app.shell().folders().config / "prefs.json");
  Json volumes = {{{"title", "卷"}, {"chapters", {{{"title", "一"}, {"content", "山河"}}}}}};
  const std::string why = "，但没能记进最近作品列表（读写文件时出错：这个位置是文件夹，不是文件）";
  const std::vector<std::tuple<std::string, Json, Json>> cases{
      {"create_book",
       {{"path", (books / "新.dirad").string()}, {"title", "新"}},
       info(books / "新.dirad", "新", 1, 1, 0)},
      {"import_book",
       {{"path", (books / "导.dirad").string()}, {"title", "导"}, {"volumes", volumes}},
       info(books / "导.dirad", "导", 1, 1, 2)},
      {"open_book", {{"path", old.string()}}, info(old, "旧", 1, 1, 0)},
  };
  const std::map<std::string, std::string> done{
      {"create_book", "书已建好"}, {"import_book", "书已导入"}, {"open_book", "书已打开"}};
  // The note belongs to the answer of the command alone: current_book afterwards gives the plain
  // summary. The beginning of the note depends on the command, the reason after it is the same for
  // all three.
  for (auto [cmd, args, expected] : cases) {
    SCOPED_TRACE(cmd);
    Json noted = expected;
    noted["note"] = done.at(cmd) + why;
    EXPECT_EQ(ok(cmd, args), noted);
    EXPECT_EQ(ok("current_book"), expected);
  }
  EXPECT_TRUE(fs::is_directory(app.shell().folders().config / "prefs.json"));
}

// A small file system of the test's own, filled to the last byte on demand.
class SmallDisk {
 public:
  SmallDisk() {
    // Mounting needs privileges the test run may not have. The reason for a failure is kept, and
    // the tests skip themselves with it.
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=3m") == 0)
      mounted_ = true;
    else
      why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    // The detaching unmount works even if a file in there is still open. It runs before the member
    // dir_ is destroyed, so the temporary folder is an ordinary one again when it is removed.
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  fs::path path() const { return dir_.path(); }
  void fill() {
    int fd = ::open((path() / "填满").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0);
    std::string block(65536, 'x');
    // Writes blocks of one size until a write falls short, then halves the size: 65536, 32768, and
    // so on down to 1 byte. Large blocks alone could leave a remainder in which a small write
    // still succeeds.
    for (std::size_t size = block.size(); size > 0; size /= 2)
      while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    ::close(fd);
  }
  void free_space() { fs::remove(path() / "填满"); }
  // Remounts the same file system with its content kept. Unlike permission bits, a read-only mount
  // stops the superuser as well.
  bool make_read_only() {
    return ::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  testing::TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

TEST(BookOnAFullDisk, OpensAndSavesAnswerTheErrorKeepingTheText) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.why();
  // The user's folders (preferences, backups) are on the full disk as well.
  RunningApp app({"quillstead"}, disk.path() / "user");
  fs::path book = disk.path() / "满.dirad";
  auto call = [&](const std::string& cmd, Json args) {
    return app.call("main", cmd, std::move(args));
  };
  Json chapter = {{"bookPath", book.string()}, {"activeDraftId", 1}, {"chapterId", 1}};
  // Each save first asks for the hash of the stored chapter and sends it back as the expected one,
  // as a page does that has just loaded the text. If that answer has no hash, "?" is sent in its
  // place.
  auto save = [&](const std::string& text) {
    Json args = chapter;
    args["content"] = text;
    args["expectedHash"] = call("get_chapter", chapter).value.value("contentHash", "?");
    return call("save_chapter", args);
  };
  auto stored = [&] { return call("get_chapter", chapter).value.value("content", "?"); };
  ASSERT_TRUE(call("create_book", {{"path", book.string()}, {"title", "满"}}).ok);
  ASSERT_TRUE(save("旧的文字").ok);
  // Another book heads the recent list, so the open has the list to write.
  ASSERT_TRUE(
      call("create_book", {{"path", (disk.path() / "另.dirad").string()}, {"title", "另"}}).ok);
  // Closed before the disk is filled, because closing backs the book up and the backup folder is
  // on this disk too.
  ASSERT_TRUE(call("close_book", Json::object()).ok);
  disk.fill();

  EXPECT_TRUE(call("book_main_path", {{"path", book.string()}}).ok);
  // The open succeeds although nothing can be written. The word count of 4 is the text "旧的文字"
  // saved before, and the failed writing of the recent list only adds a note.
  auto opened = call("open_book", {{"path", book.string()}});
  ASSERT_TRUE(opened.ok) << opened.value;
  EXPECT_EQ(opened.value["wordCount"], 4);
  EXPECT_EQ(
      opened.value["note"],
      "书已打开，但没能记进最近作品列表（读写文件时出错：磁盘已满，没能写入。腾出空间后再试）");
  auto refused = save("新的文字");
  EXPECT_FALSE(refused.ok);
  // The message speaks of the book file, while the note above speaks of a file in general: the
  // same full disk, met in two different places.
  EXPECT_EQ(refused.value, "读写书籍文件时出错：磁盘已满，没能写入。腾出空间后再试");
  EXPECT_TRUE(call("current_book", Json::object()).ok);
  EXPECT_EQ(stored(), "旧的文字");

  // With room again the next save goes through, and so does the upkeep that
  // was skipped at the open.
  disk.free_space();
  // The refused save left the stored text as it was, so its hash still matches and the new text is
  // accepted without reopening the book.
  ASSERT_TRUE(save("新的文字").ok);
  EXPECT_EQ(stored(), "新的文字");
  ASSERT_TRUE(call("open_book", {{"path", book.string()}}).ok);
  auto conn = work::open_work_readonly(book);
  ASSERT_TRUE(conn.has_value());
  EXPECT_EQ(work::read_meta(*conn, "mention_index_version")->value_or(""), "1");
}

// No room for a new book: the reason in the program's words, and nothing of
// the attempt left on the disk.
TEST(BookOnAFullDisk, ANewBookIsRefusedWithNothingLeft) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.why();
  RunningApp app;
  disk.fill();
  // Taken after the filling, so the filler file is part of both listings and only traces of the
  // failed create could make a difference.
  const auto before = testing::tree_of(disk.path());
  auto a = app.call("main", "create_book",
                    {{"path", (disk.path() / "新.dirad").string()}, {"title", "新"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "读写文件时出错：磁盘已满，没能写入。腾出空间后再试");
  EXPECT_EQ(testing::tree_of(disk.path()), before);
}

// A book whose current draft lives in a companion file opens on a full disk
// too: the companion's own upkeep writes only what differs.
TEST(BookOnAFullDisk, AScreenplayDraftInItsOwnFileOpens) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.why();
  RunningApp app({"quillstead"}, disk.path() / "user");
  fs::path book = disk.path() / "剧.dirad";
  auto call = [&](const std::string& cmd, Json args) {
    return app.call("main", cmd, std::move(args));
  };
  ASSERT_TRUE(call("create_book", {{"path", book.string()}, {"title", "剧"}}).ok);
  Json draft = {{"bookPath", book.string()},
                {"activeDraftId", 1},
                {"title", "第一稿"},
                {"blank", true},
                {"copyDirad", false}};
  auto made = call("draft_create", draft);
  ASSERT_TRUE(made.ok) << made.value;
  ASSERT_TRUE(call("draft_set_current",
                   {{"bookPath", book.string()}, {"activeDraftId", 1}, {"draftId", made.value}})
                  .ok);
  ASSERT_TRUE(call("close_book", Json::object()).ok);
  // The draft number in this file name is relied on by the rename below, so a change of the naming
  // rule is caught here first.
  ASSERT_TRUE(fs::is_regular_file(disk.path() / "剧.稿件" / "剧本稿-2.dirad"));
  disk.fill();

  auto opened = call("open_book", {{"path", book.string()}});
  ASSERT_TRUE(opened.ok) << opened.value;
  EXPECT_EQ(opened.value["draftId"], made.value);

  // With the companion file gone the main draft opens, though the disk has
  // no room to record it as current.
  ASSERT_TRUE(call("close_book", Json::object()).ok);
  // Renamed, not deleted: removing the file would free space, and the disk would no longer be full
  // for the open that follows.
  fs::rename(disk.path() / "剧.稿件" / "剧本稿-2.dirad", disk.path() / "剧.稿件" / "剧本稿-2.bak");
  opened = call("open_book", {{"path", book.string()}});
  ASSERT_TRUE(opened.ok) << opened.value;
  EXPECT_EQ(opened.value["draftId"], 1);
  EXPECT_EQ(call("current_book", Json::object()).value["draftId"], 1);
}

}  // namespace
}  // namespace quillstead::commands

namespace quillstead::commands {
namespace {

using json::Json;
using testing::RunningApp;

const std::string kDamagedText =
    "读写书籍文件时出错：文件已损坏。可以用备份还原：在“设置”的“备份位置”找到这本书的备份，"
    "它能像书一样直接打开";
// For a file that is itself read-only. When the folder takes no writes but the file does, the
// program has a different text, checked further down.
const std::string kReadOnlyText =
    "读写书籍文件时出错：文件是只读的，无法写入。请允许写入这个文件后再打开，"
    "或把它复制到可以写入的地方再打开";

// A crash in the middle of a write that already reached the file: the book
// keeps a hot journal that only a writer can roll back.
void crash_in_a_write(const fs::path& book) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);
    // The child opens a connection of its own, since a SQLite connection must not be carried over
    // a fork.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(book.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) ::_exit(3);
    // With a cache of 2 pages the transaction cannot stay in memory: 400 rows of 1000 random bytes
    // force changed pages into the file before a commit, with the old pages kept in the journal.
    // The transaction is never committed, and SIGKILL leaves no chance to clean up, so both stay
    // as they are.
    sqlite3_exec(db,
                 "PRAGMA cache_size = 2; BEGIN; CREATE TABLE filler(x);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
                 "INSERT INTO filler SELECT randomblob(1000) FROM n;"
                 "UPDATE chapters SET content = hex(randomblob(20000));",
                 nullptr, nullptr, nullptr);
    ::kill(::getpid(), SIGKILL);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child must have died by a signal. Leaving with code 3 means that the database could not be
  // opened, and then there is no crash to test.
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GT(fs::file_size(fs::path(book.native() + "-journal")), 512u);
}

TEST(BookFileFaults, AReadOnlyBookWithAHotJournalSaysItIsReadOnly) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.why();
  RunningApp app;
  fs::path book = disk.path() / "只读.dirad";
  ASSERT_TRUE(app.call("main", "create_book", {{"path", book.string()}, {"title", "只读"}}).ok);
  ASSERT_TRUE(app.call("main", "close_book").ok);
  crash_in_a_write(book);
  // Made read-only only after the crash, which itself has to write to this disk.
  ASSERT_TRUE(disk.make_read_only()) << std::strerror(errno);
  auto before = testing::tree_of(disk.path());
  // Even book_main_path, which only asks a question, must read the book. SQLite has to roll the
  // journal back before the first read, and that needs write access.
  for (const char* cmd : {"open_book", "book_main_path"}) {
    SCOPED_TRACE(cmd);
    auto a = app.call("main", cmd, {{"path", book.string()}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, kReadOnlyText);
  }
  EXPECT_EQ(testing::tree_of(disk.path()), before);
}

constexpr uid_t kNobody = 65534;

// Runs `body` in a child process as the user nobody, for the folders that
// take no writes: the superuser writes anywhere. Answers what `body` answered.
std::string as_nobody(const std::function<std::string()>& body) {
  int answer[2];
  EXPECT_EQ(::pipe(answer), 0);
  pid_t child = ::fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);
    // The group goes first: once the user id is given up, the process no longer has the right to
    // change its group.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    // Runs in the child, so changes it makes to captured variables are lost to the parent. Only
    // the returned text comes back, through the pipe.
    const std::string text = body();
    (void)!::write(answer[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  std::string text;
  char buf[512];
  // Reading ends when no writer is left, which is why the parent closes its own write end
  // beforehand. It reads before waiting for the child: a text larger than the pipe would otherwise
  // block the child while the parent waits for it.
  for (ssize_t n; (n = ::read(answer[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  ::close(answer[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return text;
}

// The same crash in a folder that takes no writes: the rollback can put the
// book right but cannot remove the journal.
TEST(BookFileFaults, AHotJournalInAReadOnlyFolderSaysTheFolderIsReadOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to run as the superuser to become another user";
  testing::TempDir dir;
  fs::path folder = dir.path() / "只读文件夹";
  fs::path book = folder / "书.dirad";
  fs::create_directory(folder);
  { auto conn = testing::make_book(book); }
  // The book is given away before the crash: SQLite running as the superuser gives a new journal
  // the owner of its database, so nobody can then use both files. What is missing is only the
  // right to change the folder.
  ASSERT_EQ(::chown(book.c_str(), kNobody, kNobody), 0);
  crash_in_a_write(book);
  // The outer folder must let another user pass through, or the failure would come from there and
  // not from the folder under test.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // Entries can be read and reached but not added or removed, for everyone but the superuser. The
  // mode is set back at the end so that the folder can be cleaned up.
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const std::string text = as_nobody([&] {
    auto opened = work::open_work_for_write(book, dir.path() / "备份");
    return opened ? std::string("opened") : opened.error().text();
  });
  EXPECT_EQ(text,
            "读写书籍文件时出错：文件所在的文件夹是只读的，无法写入。请允许写入这个文件夹后再打开，"
            "或把文件复制到可以写入的地方再打开");
  ::chmod(folder.c_str(), 0755);
}

// A new book in a folder the author may not write to: the reason in the
// program's words, and the folder as it was.
TEST(BookFileFaults, ANewBookInAFolderWithoutWriteAccessSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to run as the superuser to become another user";
  testing::TempDir dir;
  const fs::path folder = dir.path() / "只读文件夹";
  fs::create_directory(folder);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const std::string text = as_nobody([&] {
    auto made = work::create_new_book_file(folder / "新.dirad", "新", [](db::Connection& conn) {
      return work::seed_first_draft(conn, false);
    });
    return made ? std::string("made") : made.error().text();
  });
  EXPECT_EQ(text, "读写文件时出错：没有权限读写这个位置。请检查文件夹的权限，或换一个位置再试");
  // Covers the hidden build file as well as the book itself: the refused attempt may leave
  // neither.
  EXPECT_TRUE(fs::is_empty(folder));
  ::chmod(folder.c_str(), 0755);
}

// A page of the chapters torn by a disk fault: the book's header, schema and
// indexes are whole, so it opens; reading the chapter meets the damage.
TEST(BookFileFaults, ADamagedBookSaysSoAndOffersTheBackups) {
  RunningApp app;
  fs::path book = app.root() / "坏.dirad";
  ASSERT_TRUE(app.call("main", "create_book", {{"path", book.string()}, {"title", "坏"}}).ok);
  ASSERT_TRUE(app.call("main", "close_book").ok);
  std::int64_t page = 0, page_size = 0;
  {
    // Closed again at the end of the block, before the file is overwritten behind SQLite's back.
    auto conn = work::open_work_readonly(book);
    ASSERT_TRUE(conn.has_value());
    // The page where the table of chapters begins. Damage there hits the chapter text, while the
    // indexes have root pages of their own.
    page = db::query_int64(*conn, "SELECT rootpage FROM sqlite_schema WHERE name = 'chapters'")
               ->value_or(0);
    page_size = db::query_int64(*conn, "PRAGMA page_size")->value_or(0);
  }
  // Page 1 holds the file header and the schema; tearing that one would make the open fail instead
  // of the later read. The check also catches the 0 that stands in for a failed query.
  ASSERT_GT(page, 1);
  {
    std::fstream f(book, std::ios::in | std::ios::out | std::ios::binary);
    // Pages are numbered from 1, so page 5 with a size of 4096 begins at byte 16384.
    f.seekp((page - 1) * page_size);
    // Exactly one page is overwritten and the file keeps its length. The byte 0xff is no valid
    // page type in SQLite's format, so the damage is noticed as soon as the page is read.
    f << std::string(static_cast<std::size_t>(page_size), '\xff');
  }
  ASSERT_TRUE(app.call("main", "open_book", {{"path", book.string()}}).ok);
  auto a = app.call("main", "get_chapter",
                    {{"bookPath", book.string()}, {"activeDraftId", 1}, {"chapterId", 1}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, kDamagedText);
}

}  // namespace
}  // namespace quillstead::commands
