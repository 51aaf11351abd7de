// Uses of items in the open book, the catalogue, the folder's size and the
// summaries, in the running application.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "inspiration/images.h"
#include "platform/raw_body.h"
#include "support/book_commands.h"
#include "support/rows.h"
#include "support/running_app.h"

namespace quillstead::commands {
namespace catalog_commands_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Sends the inspiration commands to a running application and checks both the JSON they answer and
// the rows they leave in inspiration.db. Items enter through add, which hands back the new id; the
// tests then mark, tag, draft or trash them by command. The same database file is read and altered
// with plain SQL beside the application, to set known times and titles or to see what a refusal
// left behind. Calls come from the "main" or the "orb" window, because some commands answer one
// and refuse the other.
fs::path library(testing::RunningApp& app) { return app.shell().folders().data / "灵感"; }

std::int64_t add(testing::RunningApp& app, const std::string& body, Json extra = Json::object()) {
  Json args{{"body", body}, {"note", false}};
  // Keys in extra win over the defaults, so a caller can add "assign" or replace the note flag.
  args.update(extra);
  auto a = app.call("main", "inspiration_add_text", args);
  EXPECT_TRUE(a.ok) << a.value.dump();
  // A refusal answers a text, on which get<std::int64_t> would throw; the failure is already
  // recorded, so 0 is handed back instead.
  return a.ok ? a.value.get<std::int64_t>() : 0;
}

class InspirationUses : public testing::BookCommandsTest {
 protected:
  fs::path db() { return library(app) / "inspiration.db"; }
  // The uid is read from the book's own meta table, since the library stores this value as
  // book_uid. Indexing [0] relies on the row being there.
  std::string work_id() {
    return testing::rows_of(book, "SELECT value FROM meta WHERE key='work_id'")[0];
  }
  // Without a path the open book is named, which is what the command demands; a test passes
  // another path to be refused.
  testing::Answer mark(std::int64_t id, const std::string& target, const std::string& label,
                       std::int64_t draft = 1, std::optional<std::string> path = std::nullopt) {
    return app.call("main", "inspiration_mark_used",
                    {{"id", id},
                     {"bookPath", path.value_or(book.string())},
                     {"draftId", draft},
                     {"target", target},
                     {"label", label}});
  }
  // Ordering by id keeps a use that is marked again at its first place, so an update and a fresh
  // row can be told apart.
  std::vector<std::string> uses() {
    return testing::rows_of(db(),
                            "SELECT item_id,book_uid,target,label,draft_id FROM uses ORDER BY id");
  }
};

// Five markings leave four rows: the second "chapter:3" in draft 1 updates the first, while the
// same target in draft 2 gets a row of its own.
TEST_F(InspirationUses, MarkingRecordsOnePlacePerItemTargetAndDraft) {
  auto id = add(app, "落霞与孤鹜齐飞");
  std::string item = std::to_string(id);
  ASSERT_TRUE(mark(id, "chapter:3", "第一章").ok);
  // The time is pushed back to 1 so that a refreshed time shows. Otherwise the first marking's own
  // time would already pass the at>1 check below.
  testing::exec_in(db(), "UPDATE uses SET at=1");
  auto again = mark(id, "chapter:3", "第一章（改）");
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_TRUE(again.value.is_null());
  ASSERT_TRUE(mark(id, "chapter:3", "", 2).ok);
  ASSERT_TRUE(mark(id, "event:a:b", "").ok);  // only the first colon splits
  // 160 characters after the colon are still accepted; the next test has 161 refused.
  ASSERT_TRUE(mark(id, "script:" + std::string(160, 'r'), "剧本").ok);
  EXPECT_EQ(uses(),
            (std::vector<std::string>{
                item + "|" + work_id() + "|chapter:3|第一章（改）|1",
                item + "|" + work_id() + "|chapter:3||2", item + "|" + work_id() + "|event:a:b||1",
                item + "|" + work_id() + "|script:" + std::string(160, 'r') + "|剧本|1"}));
  EXPECT_EQ(testing::rows_of(db(), "SELECT at>1 FROM uses WHERE label='第一章（改）'"),
            std::vector<std::string>{"1"});
  // Marking also registers the book, once for the four uses, with its title and path.
  EXPECT_EQ(testing::rows_of(db(), "SELECT title,path FROM books"),
            std::vector<std::string>{"长夜|" + book.string()});
  auto got = app.call("main", "inspiration_get", {{"id", id}});
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.value["uses"].size(), 4u);

  // Unmarking takes a use's id; one that names nothing succeeds as well.
  auto first = testing::rows_of(db(), "SELECT min(id) FROM uses")[0];
  ASSERT_TRUE(app.call("main", "inspiration_unmark", {{"id", std::stoll(first)}}).ok);
  ASSERT_TRUE(app.call("main", "inspiration_unmark", {{"id", 98765}}).ok);
  EXPECT_EQ(uses().size(), 3u);
}

// Each refused call has to leave both tables as they were and announce nothing, so rows and events
// are recorded before the calls and compared after them.
TEST_F(InspirationUses, AMarkingThatCannotBeRecordedWritesNothing) {
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "inspiration-changed"}}).ok);
  auto live = add(app, "活着的");
  auto trashed = add(app, "扔掉的");
  // The item must be marked before it goes to the trash, because marking a trashed item is one of
  // the refusals below.
  ASSERT_TRUE(mark(trashed, "chapter:1", "旧用处").ok);
  ASSERT_TRUE(app.call("main", "inspiration_delete", {{"id", trashed}, {"restore", false}}).ok);
  // A refused marking that still refreshed the book's row would put the real title back, and the
  // dump would then differ.
  testing::exec_in(db(), "UPDATE books SET title='旧名'");
  // Announcements from the setup may still be on their way; one arriving after the count would
  // look as if a refused call had sent it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto seen = app.events().size();
  auto before = testing::dump_tables(db(), {"uses", "books"});
  std::string upper = book.string();
  // Works byte by byte; the cast matters because toupper is undefined for the negative values a
  // plain char can hold. The result differs from the open book's path in case alone and still has
  // to be refused.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::int64_t id;
    std::string target;
    std::optional<std::string> path;
    std::string text;
  };
  // Each case is wrong in one respect: the bad targets come with a live item and the open book,
  // the bad items with a valid target, the bad path with both valid.
  const Case cases[] = {
      {live, "chapter:", std::nullopt, "找不到灵感使用的位置。"},
      {live, "Chapter:1", std::nullopt, "找不到灵感使用的位置。"},
      {live, "note:1", std::nullopt, "找不到灵感使用的位置。"},
      {live, "chapter1", std::nullopt, "找不到灵感使用的位置。"},
      {live, "chapter:" + std::string(161, 'r'), std::nullopt, "找不到灵感使用的位置。"},
      {trashed, "chapter:2", std::nullopt, "找不到这条灵感，它可能已被删除。"},
      {424242, "chapter:2", std::nullopt, "找不到这条灵感，它可能已被删除。"},
      {live, "chapter:2", upper, "当前打开的作品已切换。"},
  };
  for (auto& c : cases) {
    auto a = mark(c.id, c.target, "标签", 1, c.path);
    EXPECT_FALSE(a.ok) << c.target;
    EXPECT_EQ(a.value, c.text) << c.target;
  }
  // The trashed item's earlier use stays until the item itself goes.
  EXPECT_EQ(testing::dump_tables(db(), {"uses", "books"}), before);
  // An announcement sent by mistake gets time to arrive before the count is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(app.events().size(), seen);
}

TEST(InspirationMarkWithoutBook, NoOpenBookIsASwitchedBook) {
  testing::RunningApp app;
  // The item really exists, so the refusal below can come from the book alone.
  auto id = add(app, "无书");
  auto a = app.call("main", "inspiration_mark_used",
                    {{"id", id},
                     {"bookPath", "/x.dirad"},
                     {"draftId", 1},
                     {"target", "chapter:1"},
                     {"label", ""}});
  EXPECT_EQ(a.value, "当前打开的作品已切换。");
  for (auto cmd : {"inspiration_mark_used", "inspiration_unmark", "inspiration_location"}) {
    // Only the id is sent, yet inspiration_mark_used answers with the window's refusal and not
    // with a missing argument: the window is checked first.
    auto refused = app.call("orb", cmd, {{"id", id}});
    EXPECT_EQ(refused.value, "灵感球不能调用此命令。") << cmd;
  }
}

TEST(InspirationCatalog, AnEmptyLibraryWithoutABook) {
  testing::RunningApp app;
  auto a = app.call("orb", "inspiration_catalog");
  ASSERT_TRUE(a.ok) << a.value.dump();
  // The orb may read the catalogue, and the keys are present even when there is nothing to list.
  EXPECT_EQ(a.value, (Json{{"books", Json::array()},
                           {"currentBook", nullptr},
                           {"inbox", 0},
                           {"tags", Json::array()},
                           {"recovered", nullptr}}));
  auto s = app.call("orb", "inspiration_summaries");
  ASSERT_TRUE(s.ok) << s.value.dump();
  EXPECT_EQ(s.value, Json::array());
}

TEST(InspirationCatalog, ADamagedStoreIsReportedAsRecovered) {
  testing::RunningApp app;
  // An ofstream does not create folders, so without this the damaged file would never be written.
  fs::create_directories(library(app));
  { std::ofstream(library(app) / "inspiration.db") << "这不是数据库"; }
  auto a = app.call("main", "inspiration_catalog");
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value["recovered"], (library(app) / "inspiration.db.broken").string());
  // Asking again gives the same path: the first answer does not use the report up.
  EXPECT_EQ(app.call("main", "inspiration_catalog").value["recovered"], a.value["recovered"]);
}

// A suite of its own, because GoogleTest does not allow TEST and TEST_F under one suite name.
class InspirationCatalogOfBook : public testing::BookCommandsTest {};

TEST_F(InspirationCatalogOfBook, ListsBooksInboxAndLiveTags) {
  auto inbox_live = add(app, "收件一", {{"assign", "inbox"}});
  auto inbox_trashed = add(app, "收件二", {{"assign", "inbox"}});
  auto in_book = add(app, "书中");
  (void)inbox_live;
  // The null bookUid in the entry is what moves an updated item to the inbox. ASSERT_TRUE leaves
  // just the lambda, so after a failed update the test goes on.
  auto tag = [&](std::int64_t id, const std::string& body, Json tags) {
    Json entry{{"body", body},     {"note", ""},   {"starred", false},
               {"private", false}, {"tags", tags}, {"bookUid", nullptr}};
    auto r = app.call("main", "inspiration_update", {{"id", id}, {"entry", entry}});
    ASSERT_TRUE(r.ok) << r.value.dump();
  };
  tag(inbox_trashed, "收件二", {"只在回收站", "共有"});
  tag(in_book, "书中", {"共有", "Alpha"});
  ASSERT_TRUE(
      app.call("main", "inspiration_delete", {{"id", inbox_trashed}, {"restore", false}}).ok);
  // inspiration_update moved the tagged live item to the inbox too.
  auto db = library(app) / "inspiration.db";
  // Two of these share the open book's title, so their order can come from the uid alone.
  testing::exec_in(db,
                   "INSERT INTO books(book_uid,title,path) VALUES('zz','长夜','/b'),"
                   "('aa','长夜','/a'),('mm','乙','/m')");
  auto a = app.call("orb", "inspiration_catalog");
  ASSERT_TRUE(a.ok) << a.value.dump();
  auto work_id = testing::rows_of(book, "SELECT value FROM meta WHERE key='work_id'")[0];
  std::vector<std::pair<std::string, std::string>> books;
  for (auto& b : a.value["books"])
    books.emplace_back(b["title"].get<std::string>(), b["uid"].get<std::string>());
  std::vector<std::pair<std::string, std::string>> expected{
      {"乙", "mm"}, {"长夜", "aa"}, {"长夜", work_id}, {"长夜", "zz"}};
  // The open book's uid is read at run time, so its place between the equal titles is computed
  // here. In UTF-8 乙 starts with E4 and 长 with E9, which puts "mm" first.
  std::sort(expected.begin(), expected.end());  // byte order of title, then uid
  EXPECT_EQ(books, expected);
  EXPECT_EQ(a.value["currentBook"], (Json{{"uid", work_id}, {"title", "长夜"}}));
  // Counts 收件一 and 书中; 收件二 is in the trash.
  EXPECT_EQ(a.value["inbox"], 2);
  // 只在回收站 is gone with its trashed item, while 共有 stays because 书中 carries it too.
  EXPECT_EQ(a.value["tags"], (Json{"Alpha", "共有"}));
}

TEST_F(InspirationCatalogOfBook, SummariesPutPendingSupplementsFirst) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(add(app, "条目" + std::to_string(i)));
  auto db = library(app) / "inspiration.db";
  // Drafts on the three oldest items and on the newest, touched at known times.
  const std::pair<std::int64_t, int> drafted[] = {
      {ids[0], 300}, {ids[1], 100}, {ids[2], 200}, {ids[11], 50}};
  for (auto [id, at] : drafted) {
    auto saved = app.call("orb", "inspiration_save_draft",
                          {{"draft", {{"body", "补"}, {"token", "t"}}}, {"itemId", id}});
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    // Saves in a quick loop could share a timestamp, so the times are set by hand. A supplement's
    // slot is named by its item's id.
    testing::exec_in(db, "UPDATE drafts SET updated_at=" + std::to_string(at) +
                             " WHERE slot='supplement:" + std::to_string(id) + "'");
  }
  ASSERT_TRUE(app.call("main", "inspiration_delete", {{"id", ids[10]}, {"restore", false}}).ok);
  auto a = app.call("orb", "inspiration_summaries", {{"id", nullptr}});
  ASSERT_TRUE(a.ok) << a.value.dump();
  std::vector<std::int64_t> order;
  std::vector<bool> pending;
  for (auto& s : a.value) {
    order.push_back(s["id"].get<std::int64_t>());
    pending.push_back(s["pending"].get<bool>());
  }
  // The drafted by their time, then the eight newest live items not listed yet.
  std::vector<std::int64_t> expected{ids[0], ids[2], ids[1], ids[11]};
  // Of twelve items four are drafted and ids[10] is in the trash, which leaves ids[9] down to
  // ids[3]: seven more, eleven in all.
  for (int i = 9; i >= 3; --i) expected.push_back(ids[i]);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(pending, (std::vector<bool>{true, true, true, true, false, false, false, false, false,
                                        false, false}));
  // An id in the trash and one that never existed both answer an empty list, not an error.
  for (auto missing : {ids[10], std::int64_t{99999}})
    EXPECT_EQ(app.call("orb", "inspiration_summaries", {{"id", missing}}).value, Json::array());
}

TEST_F(InspirationCatalogOfBook, SummariesCutTextsByCharacters) {
  std::string long_body;
  for (int i = 0; i < 300; ++i) long_body += "字";
  auto text = add(app, long_body);
  std::string note;
  for (int i = 0; i < 100; ++i) note += "注";
  Json entry{{"body", long_body}, {"note", note},          {"starred", false},
             {"private", true},   {"tags", Json::array()}, {"bookUid", nullptr}};
  ASSERT_TRUE(app.call("main", "inspiration_update", {{"id", text}, {"entry", entry}}).ok);
  // Added last, the picture is the newest item and so leads the list.
  auto image = app.call("main", "inspiration_add_bytes",
                        platform::raw_call_args(testing::images::png(6, 6), {}));
  ASSERT_TRUE(image.ok) << image.value.dump();
  auto list = app.call("orb", "inspiration_summaries").value;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], image.value);
  EXPECT_EQ(list[0]["body"], "图片");
  // Both characters used here take three bytes in UTF-8, so 128 characters are 384 bytes and 80
  // are 240. It would cut other texts wrongly.
  auto cut = [](const std::string& s, std::size_t chars) { return s.substr(0, chars * 3); };
  EXPECT_EQ(list[1], (Json{{"id", text},
                           {"body", cut(long_body, 128)},
                           {"note", cut(note, 80)},
                           {"bookUid", nullptr},
                           {"pending", false}}));
  auto one = app.call("orb", "inspiration_summaries", {{"id", text}}).value;
  ASSERT_EQ(one.size(), 1u);
  // Asked for by id, the item keeps its whole note: 100 characters, past the 80 the list allows.
  EXPECT_EQ(one[0]["note"], note);
}

TEST(InspirationLocation, SumsTheFilesBelowTheFolderWithoutFollowingLinks) {
  testing::RunningApp app;
  fs::path folder = library(app);
  auto a = app.call("main", "inspiration_location");
  ASSERT_TRUE(a.ok) << a.value.dump();
  // The folder need not exist yet; its path is answered with size 0.
  EXPECT_EQ(a.value, (Json{folder.string(), 0}));
  fs::create_directories(folder / "图片" / "缩略");
  std::string big(1 << 20, 'b');
  { std::ofstream(app.root() / "big.bin") << big; }
  { std::ofstream(folder / "a.txt") << "0123456789"; }
  { std::ofstream(folder / "图片" / "缩略" / "b.webp") << "12345"; }
  fs::create_symlink(app.root() / "big.bin", folder / "link.bin");
  // The link leads to the application's root, where big.bin lies; following either link would add
  // at least 1048576 bytes.
  fs::create_directory_symlink(app.root(), folder / "loop");
  auto sized = app.call("main", "inspiration_location");
  ASSERT_TRUE(sized.ok) << sized.value.dump();
  // Ten bytes of a.txt and five of the nested b.webp; the links themselves add nothing.
  EXPECT_EQ(sized.value, (Json{folder.string(), 15}));
  EXPECT_FALSE(fs::exists(folder / "inspiration.db"));  // the store was not opened
}

}  // namespace catalog_commands_test
}  // namespace quillstead::commands
