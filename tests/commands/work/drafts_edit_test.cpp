// Creating, switching, renaming, deleting, relinking and counting drafts on
// the whole application, with real book and companion files.
#include <gtest/gtest.h>

#include <fstream>

#include "db/sqlite.h"
#include "json/value.h"
#include "session/app_state.h"
#include "support/rows.h"
#include "support/running_app.h"

namespace quillstead::commands {

using session::AppState;

namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::Answer;
using testing::exec_in;
using testing::RunningApp;
using testing::text_in;

// A file that cannot be opened, a failed query and a missing value all give -1, which no COUNT can
// return, so they show up as a mismatch instead of a false zero.
std::int64_t count_of(const fs::path& file, const std::string& sql) {
  auto c = db::Connection::open(file, db::Connection::Mode::ReadOnly);
  if (!c) return -1;
  auto v = db::query_int64(*c, sql);
  return v && *v ? **v : -1;
}
// The listing leaves out removedDrafts when it is empty, so an absent key counts as an empty list.
std::vector<std::int64_t> ids_of(const Json& list, const char* key) {
  std::vector<std::int64_t> ids;
  if (list.contains(key))
    for (auto& d : list[key]) ids.push_back(d["id"].get<std::int64_t>());
  return ids;
}

// Each test starts with a new novel book open on draft 1. The first draft created gets id 2 and
// therefore the path in companion2.
class Drafts : public ::testing::Test {
 protected:
  RunningApp app;
  fs::path books = app.root() / "books";
  fs::path book = books / "长夜.dirad";
  fs::path folder = books / "长夜.稿件";
  fs::path companion2 = folder / "剧本稿-2.dirad";
  // The draft the page is taken to show. It is sent as activeDraftId and must match the open
  // draft, or the command is refused.
  std::int64_t shown = 1;

  void SetUp() override {
    fs::create_directories(books);
    ASSERT_TRUE(app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}}).ok);
  }
  // bookPath is always overwritten, while an activeDraftId given by the test is kept. A test can
  // therefore play a stale page, but has to use app.call directly to name another book.
  Answer call(const std::string& cmd, Json args) {
    args["bookPath"] = book.string();
    if (!args.contains("activeDraftId")) args["activeDraftId"] = shown;
    return app.call("main", cmd, args);
  }
  Answer create(const std::string& title, bool blank = true) {
    return call("draft_create", {{"title", title}, {"blank", blank}, {"copyDirad", false}});
  }
  // shown moves only when the switch succeeds, so after a refusal later calls still name the draft
  // that is really open.
  Answer switch_to(std::int64_t id) {
    auto a = call("draft_set_current", {{"draftId", id}});
    if (a.ok) shown = id;
    return a;
  }
  std::int64_t rows() { return count_of(book, "SELECT COUNT(*) FROM drafts"); }
};

TEST_F(Drafts, CreatesAScreenplayDraftInItsOwnFile) {
  // The title starts with an ideographic space and ends with a plain one; both must be trimmed, as
  // the stored 第一稿 shows.
  auto a = create("　第一稿 ");
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value, 2);
  // No fidelity was sent, so balanced is the default. The file path is stored relative to the
  // book's directory.
  EXPECT_EQ(
      text_in(book, "SELECT file || '|' || title || '|' || fidelity FROM drafts WHERE id = 2"),
      "长夜.稿件/剧本稿-2.dirad|第一稿|balanced");
  ASSERT_TRUE(fs::is_regular_file(companion2));
  // The draft id and the book's work id tie the companion to its row. draft_relink turns down a
  // file that carries another work id.
  EXPECT_EQ(text_in(companion2, "SELECT value FROM meta WHERE key = 'draft_id'"), "2");
  EXPECT_EQ(text_in(companion2, "SELECT value FROM meta WHERE key = 'work_id'"),
            text_in(book, "SELECT value FROM meta WHERE key = 'work_id'"));
  EXPECT_EQ(count_of(companion2, "SELECT COUNT(*) FROM drafts"), 1);
  EXPECT_EQ(text_in(companion2, "SELECT value FROM settings WHERE key = 'current_draft_id'"), "2");
  EXPECT_EQ(count_of(companion2, "SELECT COUNT(*) FROM chapters WHERE draft_id = 2"),
            1);  // blank: one episode

  ASSERT_TRUE(
      call("draft_create",
           {{"title", "二稿"}, {"blank", false}, {"copyDirad", false}, {"fidelity", "cinematic"}})
          .ok);
  // With blank false the draft starts with its volume but no episode, in contrast to the one
  // episode above.
  fs::path third = folder / "剧本稿-3.dirad";
  EXPECT_EQ(count_of(third, "SELECT COUNT(*) FROM chapters"), 0);
  EXPECT_EQ(text_in(third, "SELECT title FROM volumes"), "剧本");
  // Each new draft sorts after the existing ones.
  EXPECT_EQ(text_in(book, "SELECT group_concat(sort) FROM (SELECT sort FROM drafts ORDER BY id)"),
            "0,1,2");
  auto list = call("drafts_list", Json::object());
  EXPECT_EQ(ids_of(list.value, "drafts"), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(list.value["companionFolder"], "长夜.稿件");
}

TEST_F(Drafts, RefusedCreationsChangeNothing) {
  // The first title is made only of a space, an ideographic space and a tab, so trimming leaves
  // nothing. The second case claims draft 2 is shown while draft 1 is open.
  struct Case {
    Json args;
    std::string text;
  } cases[] = {
      {{{"title", " 　\t"}, {"blank", true}, {"copyDirad", false}}, "请填写剧本稿名称"},
      {{{"title", "甲"}, {"blank", true}, {"copyDirad", false}, {"activeDraftId", 2}},
       "当前打开的作品或稿件已经切换，这次操作已取消"},
  };
  for (auto& c : cases) {
    auto a = call("draft_create", c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.text) << c.args.dump();
    EXPECT_EQ(rows(), 1);
    EXPECT_FALSE(fs::exists(companion2));
  }
  auto loose =
      call("draft_create",
           {{"title", "甲"}, {"blank", true}, {"copyDirad", false}, {"fidelity", "loose"}});
  EXPECT_FALSE(loose.ok);
  // Only the argument's name is looked for, so the rest of the message may change.
  EXPECT_NE(loose.value.get<std::string>().find("fidelity"), std::string::npos);
  EXPECT_EQ(rows(), 1);
}

TEST_F(Drafts, ForeignFileOrUnwritableFolderLeavesBothFilesAlone) {
  // The next draft would be number 2, so this text file sits exactly where its companion has to
  // go.
  fs::create_directories(folder);
  { std::ofstream(companion2) << "not a book"; }
  auto a = create("甲");
  EXPECT_EQ(a.value, "这个位置已经有同名文件了：" + companion2.string());
  EXPECT_EQ(rows(), 1);
  std::ifstream in(companion2);
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "not a book");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);  // no temporary left

  // A plain file now has the folder's name, so the directory cannot be created and the command
  // meets a real file system error.
  fs::remove_all(folder);
  { std::ofstream(folder) << "a file where the folder goes"; }
  auto b = create("甲");
  EXPECT_FALSE(b.ok);
  // rfind with position 0 tests for a prefix; what follows it depends on the system's error text.
  EXPECT_EQ(b.value.get<std::string>().rfind("读写文件时出错：", 0), 0u) << b.value.dump();
  EXPECT_EQ(rows(), 1);
  EXPECT_TRUE(fs::is_regular_file(folder));
}

TEST_F(Drafts, SwitchesToAScreenplayDraftAndBack) {
  ASSERT_TRUE(create("甲").ok);
  auto a = switch_to(2);
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["currentDraftId"], 2);
  // Both settings are kept in the book file, not in the companion. Switching back to the novel
  // below changes current_draft_id to 1 but leaves recent_script_draft_id at 2.
  EXPECT_EQ(text_in(book, "SELECT value FROM settings WHERE key = 'current_draft_id'"), "2");
  EXPECT_EQ(text_in(book, "SELECT value FROM settings WHERE key = 'recent_script_draft_id'"), "2");
  auto current = app.call("main", "current_book");
  ASSERT_TRUE(current.ok);
  EXPECT_EQ(current.value["draftId"], 2);
  // The page that still shows draft 1 is refused and nothing changes.
  EXPECT_EQ(call("draft_set_current", {{"draftId", 1}, {"activeDraftId", 1}}).value,
            "当前打开的作品或稿件已经切换，这次操作已取消");
  EXPECT_EQ(switch_to(2).value["currentDraftId"], 2);  // already current: answered as is

  ASSERT_TRUE(switch_to(1).ok);
  EXPECT_EQ(text_in(book, "SELECT value FROM settings WHERE key = 'current_draft_id'"), "1");
  EXPECT_EQ(text_in(book, "SELECT value FROM settings WHERE key = 'recent_script_draft_id'"), "2");
  EXPECT_EQ(app.call("main", "current_book").value["draftId"], 1);

  // Draft 9 has no row, so it is reported as deleted. Draft 2 below still has its row and lacks
  // only its file, so that message names the file, and the stored current draft stays 1.
  EXPECT_EQ(switch_to(9).value, "找不到这份稿，它可能已被删除");
  fs::rename(folder, books / "别处");
  EXPECT_EQ(switch_to(2).value, "找不到这份稿件文件《剧本稿-2.dirad》，请在稿件菜单中找回它");
  EXPECT_EQ(text_in(book, "SELECT value FROM settings WHERE key = 'current_draft_id'"), "1");
}

TEST_F(Drafts, RenamesInBothFiles) {
  ASSERT_TRUE(create("甲").ok);
  auto a = call("draft_rename", {{"draftId", 2}, {"title", " 　乙稿　"}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  // Index 1 is draft 2, since the novel draft is listed first.
  EXPECT_EQ(a.value["drafts"][1]["title"], "乙稿");
  EXPECT_EQ(text_in(book, "SELECT title FROM drafts WHERE id = 2"), "乙稿");
  EXPECT_EQ(text_in(companion2, "SELECT title FROM drafts WHERE id = 2"), "乙稿");
  struct Case {
    std::int64_t id;
    // The first title is blank after trimming; the second is valid but names a draft that does not
    // exist.
    std::string title, text;
  } cases[] = {{2, " \t　", "请填写稿件名称"}, {99, "丙", "找不到这份稿"}};
  for (auto& c : cases)
    EXPECT_EQ(call("draft_rename", {{"draftId", c.id}, {"title", c.title}}).value, c.text);
  EXPECT_EQ(text_in(companion2, "SELECT title FROM drafts WHERE id = 2"), "乙稿");
  // Without its companion file the book's row alone changes.
  fs::rename(folder, books / "别处");
  ASSERT_TRUE(call("draft_rename", {{"draftId", 2}, {"title", "丙"}}).ok);
  EXPECT_EQ(text_in(book, "SELECT title FROM drafts WHERE id = 2"), "丙");
  EXPECT_EQ(text_in(books / "别处" / "剧本稿-2.dirad", "SELECT title FROM drafts"), "乙稿");
}

TEST_F(Drafts, DeletesAndRestoresAScreenplayDraft) {
  ASSERT_TRUE(create("甲").ok);
  // A planted row that restoring the draft must remove; the count near the end of the test checks
  // that.
  exec_in(book,
          "INSERT INTO settings VALUES ('moved_out:2', "
          "'{\"path\":\"/x\",\"title\":\"t\",\"at\":\"a\"}')");
  // The stored setting now names draft 2 while the open book is still on draft 1. Deleting draft 2
  // must put the setting back to 1 even though it is not the open draft.
  exec_in(book,
          "INSERT INTO settings VALUES ('current_draft_id', 2) ON CONFLICT(key) DO UPDATE SET "
          "value = 2");
  auto a = call("draft_set_deleted", {{"draftId", 2}, {"deleted", true}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(ids_of(a.value, "removedDrafts"), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(ids_of(a.value, "drafts"), (std::vector<std::int64_t>{1}));
  // A null deleted_at would mean the row is not marked. The companion must carry the same stamp,
  // so one value has to be written to both files.
  auto stamp = text_in(book, "SELECT deleted_at FROM drafts WHERE id = 2");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(text_in(companion2, "SELECT deleted_at FROM drafts WHERE id = 2"), stamp);
  EXPECT_EQ(text_in(book, "SELECT value FROM settings WHERE key = 'current_draft_id'"), "1");

  auto b = call("draft_set_deleted", {{"draftId", 2}, {"deleted", false}});
  ASSERT_TRUE(b.ok) << b.value.dump();
  EXPECT_EQ(ids_of(b.value, "drafts"), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(text_in(companion2, "SELECT deleted_at IS NULL FROM drafts"), "1");
  // The restore also clears the moved_out note planted above.
  EXPECT_EQ(count_of(book, "SELECT COUNT(*) FROM settings WHERE key = 'moved_out:2'"), 0);

  EXPECT_EQ(call("draft_set_deleted", {{"draftId", 1}, {"deleted", true}}).value, "主稿不能删除");
  EXPECT_EQ(call("draft_set_deleted", {{"draftId", 99}, {"deleted", true}}).value, "找不到这份稿");
}

TEST_F(Drafts, DeletingTheShownDraftReturnsToTheMainDraft) {
  ASSERT_TRUE(create("甲").ok);
  ASSERT_TRUE(switch_to(2).ok);
  // shown is 2 here, so the command deletes the very draft that the page and the open book are on.
  auto a = call("draft_set_deleted", {{"draftId", 2}, {"deleted", true}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["currentDraftId"], 1);
  EXPECT_EQ(app.call("main", "current_book").value["draftId"], 1);
  EXPECT_EQ(text_in(book, "SELECT value FROM settings WHERE key = 'current_draft_id'"), "1");
  // The deletion moved the open book to draft 1 without going through switch_to. Without this line
  // the rename would send activeDraftId 2 and be refused.
  shown = 1;
  EXPECT_TRUE(call("draft_rename", {{"draftId", 1}, {"title", "小说稿"}}).ok);
}

TEST_F(Drafts, RelinksAMovedCompanionFile) {
  ASSERT_TRUE(create("甲").ok);
  // Another book's file carries another work id.
  fs::path other = books / "别的.dirad";
  {
    // A second application makes the other book, because create_book in app would replace the open
    // one.
    RunningApp second;
    ASSERT_TRUE(
        second.call("main", "create_book", {{"path", other.string()}, {"title", "别的"}}).ok);
  }
  fs::path away = app.root() / "away";
  fs::create_directories(away);
  fs::rename(companion2, away / "旧.dirad");
  auto list = call("drafts_list", Json::object());
  EXPECT_EQ(list.value["drafts"][1]["missing"], true);

  EXPECT_EQ(call("draft_relink", {{"draftId", 2}, {"path", other.string()}}).value,
            "选中的文件不属于这部作品的这份稿");
  // These two calls pass the same wrong file but are answered about the draft, so the draft is
  // checked before the file.
  EXPECT_EQ(call("draft_relink", {{"draftId", 1}, {"path", other.string()}}).value, "这是作品主稿");
  EXPECT_EQ(call("draft_relink", {{"draftId", 9}, {"path", other.string()}}).value, "找不到这份稿");
  // None of the refusals may have copied anything to the recorded place.
  EXPECT_FALSE(fs::exists(companion2));

  // The file is copied back to the path in the draft's row under its original name, whatever the
  // picked file is called.
  auto a = call("draft_relink", {{"draftId", 2}, {"path", (away / "旧.dirad").string()}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_FALSE(a.value["drafts"][1].contains("missing"));
  EXPECT_TRUE(fs::is_regular_file(companion2));
  EXPECT_TRUE(fs::is_regular_file(away / "旧.dirad"));  // the picked file stays
  EXPECT_EQ(text_in(companion2, "SELECT value FROM meta WHERE key = 'draft_id'"), "2");
}

TEST_F(Drafts, RenamesTheDraftsFolderToTheBooksName) {
  ASSERT_TRUE(create("甲").ok);
  // Two companions make sure that every row's path is rewritten, not just the first.
  ASSERT_TRUE(create("乙").ok);
  EXPECT_EQ(call("draft_rebase_folder", Json::object()).value,
            "稿件文件夹已经同名，或部分稿件还没有找回");
  // The folder is renamed by hand, behind the application's back. The listing still finds the
  // files, reports the name on disk and offers the book's name as the new one.
  fs::rename(folder, books / "手改.稿件");
  auto list = call("drafts_list", Json::object());
  EXPECT_EQ(list.value["companionFolder"], "手改.稿件");
  EXPECT_EQ(list.value["renameFolderTo"], "长夜.稿件");
  auto a = call("draft_rebase_folder", Json::object());
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["companionFolder"], "长夜.稿件");
  EXPECT_EQ(a.value["renameFolderTo"], nullptr);
  EXPECT_TRUE(fs::is_regular_file(companion2));
  EXPECT_FALSE(fs::exists(books / "手改.稿件"));
  EXPECT_EQ(text_in(book,
                    "SELECT group_concat(file, ',') FROM (SELECT file FROM drafts WHERE file IS "
                    "NOT NULL ORDER BY id)"),
            "长夜.稿件/剧本稿-2.dirad,长夜.稿件/剧本稿-3.dirad");
  // Not while a companion draft is being worked on.
  fs::rename(folder, books / "手改.稿件");
  // The switch finds draft 2 under 手改.稿件, so the refusal that follows is about the open draft and
  // not about a missing file.
  ASSERT_TRUE(switch_to(2).ok);
  EXPECT_EQ(call("draft_rebase_folder", Json::object()).value, "请先切回主稿再改稿件文件夹名称");
}

TEST_F(Drafts, ProposesAPathForSavingADraftAsABook) {
  auto a = call("draft_save_as_path", {{"title", "新剧"}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  // The proposed path lies beside the open book, with the title as its file name.
  EXPECT_EQ(a.value, (books / "新剧.dirad").string());
  // Uses app.call because call would overwrite bookPath with the open book's.
  EXPECT_EQ(app.call("main", "draft_save_as_path",
                     {{"bookPath", (books / "别的.dirad").string()}, {"title", "x"}})
                .value,
            "当前打开的作品或稿件已经切换，这次操作已取消");
}

TEST_F(Drafts, CountsWordsFromTheFileThatHoldsEachDraft) {
  ASSERT_TRUE(create("甲").ok);
  ASSERT_TRUE(create("乙").ok);
  exec_in(book, "UPDATE chapters SET word_count = 520 WHERE draft_id = 1");
  // Two days are logged for the novel: -12 today and 400 yesterday. Only today's row may count,
  // and a day with more words cut than written stays negative. The dates use local time, so today
  // is the writer's day and not the UTC one.
  exec_in(book,
          "INSERT INTO writing_log_drafts (day, draft_id, words) VALUES (date('now', 'localtime'), "
          "1, -12),"
          " (date('now', 'localtime', '-1 day'), 1, 400)");
  // Draft 2 has its words in its own file: 80 in its chapters and 30 logged today.
  exec_in(companion2, "UPDATE chapters SET word_count = 80");
  exec_in(companion2,
          "INSERT INTO writing_log_drafts (day, draft_id, words) VALUES (date('now', 'localtime'), "
          "2, 30)");
  exec_in(
      book,
      "UPDATE chapters SET word_count = 999 WHERE draft_id = 2");  // the book's copy does not count
  // Draft 3 keeps its row but loses its file, so it must be absent from the answer instead of
  // appearing with zeros.
  fs::remove(folder / "剧本稿-3.dirad");
  auto a = call("draft_word_stats", Json::object());
  ASSERT_TRUE(a.ok) << a.value.dump();
  // The answer is a list of pairs, each a draft id followed by its figures.
  EXPECT_EQ(
      a.value,
      Json::parse(
          R"([[1,{"bookWords":520,"todayWords":-12}],[2,{"bookWords":80,"todayWords":30}]])"));
  EXPECT_EQ(
      app.call("main", "draft_word_stats", {{"bookPath", (books / "别的.dirad").string()}}).value,
      "当前打开的作品或稿件已经切换，这次操作已取消");
}

// Does not use the Drafts fixture, because that one creates a novel; this test needs a book that
// begins as a screenplay.
TEST(DraftsEnableNovel, MovesTheInlineScreenplayOutAndStartsTheNovel) {
  RunningApp app;
  fs::path books = app.root() / "books";
  fs::create_directories(books);
  fs::path book = books / "剧.dirad";
  ASSERT_TRUE(app.call("main", "create_book",
                       {{"path", book.string()}, {"title", "剧"}, {"kind", "script"}})
                  .ok);
  auto shown = app.call("main", "current_book").value["draftId"];
  // In a screenplay book the shown draft has id 2, and id 1 is the novel draft that becomes
  // current below. The call with activeDraftId 1 is therefore stale at first and right at the end.
  ASSERT_EQ(shown, 2);
  EXPECT_EQ(
      app.call("main", "draft_enable_dirad", {{"bookPath", book.string()}, {"activeDraftId", 1}})
          .value,
      "当前打开的作品或稿件已经切换，这次操作已取消");
  auto a =
      app.call("main", "draft_enable_dirad", {{"bookPath", book.string()}, {"activeDraftId", 2}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["currentDraftId"], 1);
  EXPECT_EQ(a.value["primaryDraftId"], 1);
  EXPECT_EQ(ids_of(a.value, "drafts"), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(app.call("main", "current_book").value["draftId"], 1);
  // These two queries read the whole tables without a draft filter, so a screenplay volume or
  // episode left behind in the book would appear in the joined text.
  EXPECT_EQ(text_in(book, "SELECT group_concat(title) FROM volumes"), "正文");
  EXPECT_EQ(text_in(book, "SELECT group_concat(title) FROM chapters"), "第一章");
  EXPECT_EQ(text_in(book, "SELECT file FROM drafts WHERE id = 2"), "剧.稿件/剧本稿-2.dirad");
  fs::path companion = books / "剧.稿件" / "剧本稿-2.dirad";
  EXPECT_EQ(text_in(companion, "SELECT group_concat(title) FROM chapters"), "第1集");
  // The inline draft is split out only after a copy of the book is kept. The search covers the
  // whole root, so it fixes part of the copy's name but not its place.
  bool safety_copy = false;
  for (auto& e : fs::recursive_directory_iterator(app.root()))
    if (e.path().filename().string().find("拆分前") != std::string::npos) safety_copy = true;
  EXPECT_TRUE(safety_copy);
  // Once the novel draft exists, enabling it again only keeps it current.
  auto again =
      app.call("main", "draft_enable_dirad", {{"bookPath", book.string()}, {"activeDraftId", 1}});
  ASSERT_TRUE(again.ok) << again.value.dump();
  // A second volume here would mean the novel had been started twice.
  EXPECT_EQ(count_of(book, "SELECT COUNT(*) FROM volumes"), 1);
}

TEST_F(Drafts, SwitchingStopsTheWorkOfThePreviousDraft) {
  ASSERT_TRUE(create("甲").ok);
  auto& state = app.shell().state<AppState>();
  // The test keeps these flags and puts copies into the open book. The copies share their state,
  // so a cancel made through the book can be seen here.
  runtime::CancelFlag task, storyboard, request, turn;
  work::BookToken before;
  {
    // The lock guards book_slot and ends with this block, before switch_to runs the command that
    // changes the same state.
    std::lock_guard lock(state.book_slot.mutex);
    auto& open = *state.book_slot.value;
    open.session.task = work::RunningTask{task};
    open.storyboard_run = work::StoryboardRun{"s", storyboard};
    open.continue_session = ai::llm::AiSession{"7",          ai::llm::SessionRequest{"r", request},
                                               std::nullopt, {},
                                               nullptr,      ai::llm::Service::DeepSeek};
    open.companion_session = ai::llm::VidozodSession{};
    // The turn belongs to a session that outlives the switch, so its flag must be raised while the
    // session itself is kept.
    open.companion_session->turn = ai::llm::TurnInFlight{1, 0, turn};
    // The value does not matter; the entry only has to be gone after the switch.
    open.keyed[0]["k"] = std::make_shared<int>(1);
    before = open.token;
  }
  ASSERT_TRUE(switch_to(2).ok);
  EXPECT_TRUE(task.raised() && storyboard.raised() && request.raised() && turn.raised());
  std::lock_guard lock(state.book_slot.mutex);
  auto& open = *state.book_slot.value;
  EXPECT_FALSE(open.session.task || open.storyboard_run || open.continue_session);
  EXPECT_TRUE(open.companion_session.has_value());  // the companion itself stays
  EXPECT_TRUE(open.keyed[0].empty());
  // The token changes with the draft, so anything still holding the old one no longer matches the
  // open book.
  EXPECT_NE(open.token, before);
  EXPECT_EQ(open.draft_file, companion2);
  EXPECT_EQ(open.draft_id, 2);
}

}  // namespace
}  // namespace quillstead::commands
