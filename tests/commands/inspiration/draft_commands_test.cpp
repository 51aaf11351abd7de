// The orb's drafts in the running application: slots read and saved from
// the orb window, pictures staged as raw bytes, and commits of a version.
#include <gtest/gtest.h>

#include "inspiration/images.h"
#include "platform/raw_body.h"
#include "prefs/prefs.h"
#include "support/book_commands.h"
#include "support/rows.h"
#include "support/running_app.h"

namespace quillstead::commands {
namespace draft_commands_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Takes the orb's drafts from typing to a recorded item, and checks tables, picture files and
// events on the way. A slot is chosen by the optional item: without one it is "quick-note", with
// one "supplement:<id>". Saving or staging writes the slot together with a token, and a commit has
// to name the token the slot then holds, or one already recorded in orb_commits. The tests for
// refusals dump items, drafts and orb_commits before and after, so that a half-done change would
// show. Rows are read straight from the database file while the application runs.
class OrbDrafts : public testing::BookCommandsTest {
 protected:
  fs::path folder() { return app.shell().folders().data / "灵感"; }
  fs::path db() { return folder() / "inspiration.db"; }
  testing::Answer orb(const std::string& cmd, Json args = Json::object()) {
    return app.call("orb", cmd, std::move(args));
  }
  std::string work_id() {
    return testing::rows_of(book, "SELECT value FROM meta WHERE key='work_id'")[0];
  }
  // Returns void because ASSERT_TRUE needs it. A refused save is recorded as a failure here, so
  // tests that expect a refusal call orb directly.
  void save(Json draft, std::optional<std::int64_t> item = std::nullopt) {
    Json args{{"draft", std::move(draft)}};
    if (item) args["itemId"] = *item;
    auto a = orb("inspiration_save_draft", args);
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_TRUE(a.value.is_null());
  }
  Json draft(std::optional<std::int64_t> item = std::nullopt) {
    Json args = Json::object();
    if (item) args["itemId"] = *item;
    auto a = orb("inspiration_draft", args);
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  // The body is the picture's bytes alone, so the token and the book travel as headers.
  testing::Answer stage(const std::string& bytes, const platform::RawHeaders& headers) {
    return orb("inspiration_stage_image", platform::raw_call_args(bytes, headers));
  }
  // The answer is handed back unchecked, since refusals are tested through this as well.
  testing::Answer commit(const std::string& token,
                         std::optional<std::int64_t> item = std::nullopt) {
    Json args{{"token", token}};
    if (item) args["itemId"] = *item;
    return orb("inspiration_commit_draft", args);
  }
  std::int64_t add_note(const std::string& body) {
    auto a = app.call("main", "inspiration_add_text", {{"body", body}, {"note", true}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok ? a.value.get<std::int64_t>() : 0;
  }
  std::vector<std::string> rows(const std::string& sql) { return testing::rows_of(db(), sql); }
  // The three tables a save or commit can touch; equal dumps before and after mean that a refused
  // call left no trace in them.
  std::vector<std::string> stored() {
    return testing::dump_tables(db(), {"items", "drafts", "orb_commits"});
  }
  // Counts regular files directly in the folder, so thumbnails in the subfolder are left out. A
  // folder that cannot be opened counts as 0, because the error code ends the loop before its
  // first step.
  std::size_t files_in(const fs::path& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      n += it->is_regular_file();
    return n;
  }
  std::size_t events(const std::string& name) {
    std::size_t n = 0;
    for (auto& e : app.events()) n += e.event == name && e.label == "main";
    return n;
  }
};

TEST_F(OrbDrafts, SlotsAreSavedReadAndClearedByTheirText) {
  // A slot nothing was saved to still answers in full, with the open book as the place to go.
  Json empty = draft();
  EXPECT_EQ(empty, (Json{{"body", ""},
                         {"bookUid", work_id()},
                         {"moveBook", false},
                         {"token", ""},
                         {"thumbnailPath", nullptr}}));
  // An explicit null book is kept as null and not replaced by the open book. The unknown key
  // "extra" is dropped without an error.
  save({{"body", "夜雨寄北"},
        {"token", "t1"},
        {"bookUid", nullptr},
        {"moveBook", true},
        {"extra", 1}});
  EXPECT_EQ(draft(), (Json{{"body", "夜雨寄北"},
                           {"bookUid", nullptr},
                           {"moveBook", true},
                           {"token", "t1"},
                           {"thumbnailPath", nullptr}}));
  // A supplement of an item no row has is a slot like any other; it has no
  // book of its own and never a picture.
  save({{"body", "  "}, {"token", "s1"}, {"thumbnailPath", "/ignored.webp"}}, 999);
  // Two spaces count as text, so the slot is kept; the picture path sent with a supplement is
  // ignored.
  EXPECT_EQ(draft(999), (Json{{"body", "  "},
                              {"bookUid", nullptr},
                              {"moveBook", false},
                              {"token", "s1"},
                              {"thumbnailPath", nullptr}}));
  EXPECT_TRUE(draft(12345)["bookUid"].is_null());
  // The text limit, counted in bytes: the exact size is kept, one more is refused.
  std::string limit(2'097'152, 'a');
  save({{"body", limit}, {"token", "t2"}});
  auto before = stored();
  auto over = orb("inspiration_save_draft", {{"draft", {{"body", limit + "a"}, {"token", "t3"}}}});
  EXPECT_EQ(over.value, "灵感文字超过 2 MB，无法收录。");
  EXPECT_EQ(stored(), before);
  // The refused save was sent with t3; finding t2 shows that the earlier text and version still
  // stand.
  EXPECT_EQ(draft()["token"], "t2");
  // An empty save clears the slot; the quick note then starts in the open book.
  save({{"body", ""}, {"token", "t4"}});
  // Leaving the body out clears a slot just as an empty string does.
  save({{"token", "s2"}}, 999);
  // Clearing deletes the row and does not just blank its text.
  EXPECT_EQ(rows("SELECT count(*) FROM drafts"), std::vector<std::string>{"0"});
  EXPECT_EQ(draft()["bookUid"], work_id());
  EXPECT_EQ(draft()["token"], "");
}

TEST_F(OrbDrafts, AStagedPictureIsKeptSharedReplacedAndReleased) {
  const std::string a = testing::images::png(40, 30, 1), b = testing::images::png(20, 20, 2);
  save({{"body", "配图的笔记"}, {"moveBook", true}, {"token", "t0"}});
  auto first = stage(a, {{"x-inspiration-token", "p1"}, {"x-inspiration-book", work_id()}});
  ASSERT_TRUE(first.ok) << first.value.dump();
  fs::path thumb = first.value.get<std::string>();
  EXPECT_TRUE(fs::is_regular_file(thumb));
  EXPECT_EQ(thumb.parent_path(), folder() / "图片" / "缩略");
  // Staging sets the token, the book and the picture, and leaves the text and the move flag of the
  // earlier save.
  EXPECT_EQ(draft(), (Json{{"body", "配图的笔记"},
                           {"bookUid", work_id()},
                           {"moveBook", true},
                           {"token", "p1"},
                           {"thumbnailPath", thumb.string()}}));
  EXPECT_EQ(rows("SELECT width,height FROM drafts"), std::vector<std::string>{"40|30"});

  // Typing on keeps the picture while the save names it.
  save({{"body", "配图的笔记，续"},
        {"moveBook", true},
        {"token", "t1"},
        {"thumbnailPath", thumb.string()}});
  // The same picture again: one file, the same path; without a book header
  // the note goes to the inbox and keeps its text and move flag.
  auto again = stage(a, {{"x-inspiration-token", "p2"}});
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(again.value, thumb.string());
  // Storing the same bytes twice gives one file, so several rows may name it; that is why a file
  // may be released only when no row does.
  EXPECT_EQ(files_in(folder() / "图片"), 1u);
  EXPECT_EQ(draft(), (Json{{"body", "配图的笔记，续"},
                           {"bookUid", nullptr},
                           {"moveBook", true},
                           {"token", "p2"},
                           {"thumbnailPath", thumb.string()}}));

  // A supplement save leaves the quick note's picture alone.
  save({{"body", "补记"}, {"thumbnailPath", thumb.string()}}, 5);
  EXPECT_EQ(rows("SELECT slot,image IS NULL FROM drafts ORDER BY slot"),
            (std::vector<std::string>{"quick-note|0", "supplement:5|1"}));

  // An item stores the first picture too: replacing the staged one keeps it.
  auto item = app.call("main", "inspiration_add_bytes", platform::raw_call_args(a, {}));
  ASSERT_TRUE(item.ok) << item.value.dump();
  auto other = stage(b, {{"x-inspiration-token", "p3"}});
  ASSERT_TRUE(other.ok) << other.value.dump();
  EXPECT_TRUE(fs::exists(thumb));
  // One file is held by the item, the other by the draft.
  EXPECT_EQ(files_in(folder() / "图片"), 2u);
  // Dropping the picture keeps the text and releases the file nothing else names.
  fs::path other_thumb = other.value.get<std::string>();
  // Leaving thumbnailPath out is what drops the picture, so a save that means to keep it has to
  // send the path each time.
  save({{"body", "只剩文字"}, {"token", "t5"}});
  EXPECT_EQ(rows("SELECT body,image IS NULL FROM drafts WHERE slot='quick-note'"),
            std::vector<std::string>{"只剩文字|1"});
  EXPECT_FALSE(fs::exists(other_thumb));
  EXPECT_EQ(files_in(folder() / "图片"), 1u);
  // With nothing staged, a save that would keep a picture is refused.
  auto before = stored();
  // The path sent still exists on disk, held by the item. The save is refused all the same,
  // because the slot itself has no picture to keep.
  auto gone = orb("inspiration_save_draft",
                  {{"draft", {{"body", "x"}, {"token", "t6"}, {"thumbnailPath", thumb.string()}}}});
  EXPECT_EQ(gone.value, "图片草稿已变化，请重新粘贴。");
  EXPECT_EQ(stored(), before);
}

TEST_F(OrbDrafts, StagingRefusesWithoutAVersionOrPicture) {
  const std::string png = testing::images::png(8, 8);
  // A valid draft is in place first, so a refused staging that replaced its picture or token would
  // show in the dump.
  ASSERT_TRUE(stage(png, {{"x-inspiration-token", "p1"}}).ok);
  auto before = stored();
  struct Case {
    Json args;
    std::string text;
  };
  // An empty token and one in non-ASCII characters are treated like a missing one. Plain JSON
  // arguments carry no raw body and so count as no picture.
  const Case cases[] = {
      {platform::raw_call_args(png, {}), "缺少草稿版本。"},
      {platform::raw_call_args(png, {{"x-inspiration-token", ""}}), "缺少草稿版本。"},
      {platform::raw_call_args(png, {{"x-inspiration-token", "版本"}}), "缺少草稿版本。"},
      {Json{{"token", "p2"}}, "没有收到图片。"},
      {platform::raw_call_args("不是图片", {{"x-inspiration-token", "p2"}}),
       "无法识别这张图片。支持 PNG、JPEG、WebP、GIF 和 BMP。"},
      {platform::raw_call_args("", {{"x-inspiration-token", "p2"}}),
       "文件为空或超过 20 MB，无法收录。"},
  };
  for (auto& c : cases) {
    auto a = orb("inspiration_stage_image", c.args);
    EXPECT_FALSE(a.ok) << c.text;
    EXPECT_EQ(a.value, c.text);
  }
  EXPECT_EQ(stored(), before);
  // A stored name that is not a content name shows no thumbnail.
  testing::exec_in(db(), "UPDATE drafts SET image='../x.png'");
  // The read itself succeeds; just the thumbnail is null.
  EXPECT_TRUE(draft()["thumbnailPath"].is_null());
}

TEST_F(OrbDrafts, ACommittedQuickNoteBecomesAnItemOnce) {
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "inspiration-changed"}}).ok);
  // The blanks around the text are deliberate: the commit stores the body exactly as it was saved.
  save({{"body", " 夜雨涨秋池 "}, {"token", "t1"}, {"bookUid", work_id()}});
  auto done = commit("t1");
  ASSERT_TRUE(done.ok) << done.value.dump();
  Json answer{{"id", done.value["id"]}, {"bookUid", work_id()}};
  EXPECT_EQ(done.value, answer);
  auto id = done.value["id"].get<std::int64_t>();
  EXPECT_EQ(rows("SELECT kind,body,note,book_uid FROM items"),
            std::vector<std::string>{"note| 夜雨涨秋池 ||" + work_id()});
  // This row outlives the draft, and it lets a repeated commit find the item it made.
  EXPECT_EQ(rows("SELECT token,slot,item_id FROM orb_commits"),
            std::vector<std::string>{"t1|quick-note|" + std::to_string(id)});
  EXPECT_EQ(rows("SELECT count(*) FROM drafts"), std::vector<std::string>{"0"});
  // The first announcement has to be in before events are counted, or it could be taken for the
  // second one.
  ASSERT_TRUE(app.wait_event("main", "inspiration-changed"));
  auto seen = events("inspiration-changed");
  // Again with the same version: the same answer, no second item, announced again.
  EXPECT_EQ(commit("t1").value, answer);
  EXPECT_EQ(rows("SELECT count(*) FROM items"), std::vector<std::string>{"1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Exactly one more: a repeated commit announces once, although it adds no item.
  EXPECT_EQ(events("inspiration-changed"), seen + 1);
  // A late save of that version makes it a draft again; it is never recorded twice.
  save({{"body", "迟到的保存"}, {"token", "t1"}});
  // The recorded commit is answered ahead of the new draft with the same token, so the late text
  // stays in its slot and no second item appears.
  EXPECT_EQ(commit("t1").value, answer);
  EXPECT_EQ(rows("SELECT count(*) FROM items"), std::vector<std::string>{"1"});
  EXPECT_EQ(rows("SELECT body FROM drafts"), std::vector<std::string>{"迟到的保存"});
}

TEST_F(OrbDrafts, CommitsThatCannotRecordChangeNothing) {
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "inspiration-changed"}}).ok);
  auto live = add_note("原文");
  // Saving does not check the book's uid; an unknown one is refused when the commit tries to write
  // the item.
  save({{"body", "无处安放"}, {"token", "t3"}, {"bookUid", "no-such-book"}});
  // Blank text can be saved as a draft but not recorded.
  save({{"body", " \n "}, {"token", "blank"}}, live);
  // Written by SQL, this gives a supplement whose item has no row; the commit answers as it does
  // for an item in the trash.
  testing::exec_in(db(),
                   "INSERT INTO drafts(slot,body,updated_at,token) VALUES('supplement:77','"
                   "x',1,'orphan')");
  // Lets the announcement of the added note arrive before events are counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto seen = events("inspiration-changed");
  auto before = stored();
  struct Case {
    std::string token;
    std::optional<std::int64_t> item;
    std::string text;
  };
  const Case cases[] = {
      {"", std::nullopt, "草稿版本无效。"},
      {"t1", std::nullopt, "草稿已变化，请重新打开后再试。"},  // replaced by t3
      {"t3", live, "草稿已变化，请重新打开后再试。"},          // another slot's version
      {"blank", live, "没有可以收录的内容。"},
      {"orphan", 77, "原灵感已删除，请先从回收站恢复。"},
      // A book the registry lacks fails in the database's words.
      {"t3", std::nullopt, "无法读写灵感库：FOREIGN KEY constraint failed"},
  };
  for (auto& c : cases) {
    auto a = commit(c.token, c.item);
    EXPECT_FALSE(a.ok) << c.token;
    EXPECT_EQ(a.value, c.text) << c.token;
  }
  // The foreign key failure of t3 is covered too: its draft is still there, with neither an item
  // nor a commit row left behind.
  EXPECT_EQ(stored(), before);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(events("inspiration-changed"), seen);
}

TEST_F(OrbDrafts, ASupplementAppendsToItsItemAndMayMoveIt) {
  auto empty = add_note("没有备注");
  auto noted = add_note("有备注");
  // An update sends the whole entry, so the book has to be named again; a null would move the item
  // to the inbox before the test begins.
  ASSERT_TRUE(app.call("main", "inspiration_update",
                       {{"id", noted},
                        {"entry",
                         {{"body", "有备注"},
                          {"note", "旧注"},
                          {"starred", false},
                          {"private", false},
                          {"tags", Json::array()},
                          {"bookUid", work_id()}}}})
                  .ok);
  struct Case {
    std::int64_t item;
    Json draft;
    std::string row;  // note|book_uid afterwards
  };
  // The book in a supplement counts only with moveBook: the first case sends null and stays in its
  // book, the second moves to the inbox. A newline is put between old and new note, but not after
  // an empty one.
  const Case cases[] = {
      {empty, {{"body", "补一"}, {"moveBook", false}, {"bookUid", nullptr}}, "补一|" + work_id()},
      {noted, {{"body", "补二"}, {"moveBook", true}, {"bookUid", nullptr}}, "旧注\n补二|NULL"},
  };
  int n = 0;
  for (auto& c : cases) {
    Json d = c.draft;
    d["token"] = "s" + std::to_string(++n);
    save(d, c.item);
    auto done = commit(d["token"].get<std::string>(), c.item);
    ASSERT_TRUE(done.ok) << done.value.dump();
    EXPECT_EQ(done.value["id"], c.item);
    EXPECT_EQ(rows("SELECT note,book_uid FROM items WHERE id=" + std::to_string(c.item)),
              std::vector<std::string>{c.row});
  }
  // In the trash it waits; restored, the same version goes in.
  save({{"body", "补三"}, {"token", "s3"}}, empty);
  ASSERT_TRUE(app.call("main", "inspiration_delete", {{"id", empty}, {"restore", false}}).ok);
  EXPECT_EQ(commit("s3", empty).value, "原灵感已删除，请先从回收站恢复。");
  ASSERT_TRUE(app.call("main", "inspiration_delete", {{"id", empty}, {"restore", true}}).ok);
  // The refusal kept the draft and its token, so nothing has to be saved again.
  ASSERT_TRUE(commit("s3", empty).ok);
  EXPECT_EQ(rows("SELECT note FROM items WHERE id=" + std::to_string(empty)),
            std::vector<std::string>{"补一\n补三"});
  // The note's limit after appending: exactly full is written, one byte more refused.
  std::string stored_note = "补一\n补三";
  // The stored note is 13 bytes: two words of six and a newline. One more newline joins the new
  // text, so 2097152 - 14 = 2097138 bytes fill the note exactly.
  std::string fill(2'097'152 - stored_note.size() - 1, 'x');
  // On its own this text is below the limit and can be saved; it passes the limit only once the
  // commit appends it.
  save({{"body", fill + "y"}, {"token", "s4"}}, empty);
  auto before = stored();
  EXPECT_EQ(commit("s4", empty).value, "灵感文字超过 2 MB，无法收录。");
  EXPECT_EQ(stored(), before);
  save({{"body", fill}, {"token", "s5"}}, empty);
  ASSERT_TRUE(commit("s5", empty).ok);
  // SQLite's length counts characters for text and bytes for a blob, and the limit is in bytes,
  // hence the cast.
  EXPECT_EQ(rows("SELECT length(CAST(note AS BLOB)) FROM items WHERE id=" + std::to_string(empty)),
            std::vector<std::string>{"2097152"});
}

TEST_F(OrbDrafts, AStagedPictureIsHandedToTheNewItem) {
  const std::string png = testing::images::png(30, 10, 3);
  // A blank body alone could not be committed; with a picture staged it can.
  save({{"body", " "}, {"token", "t0"}});
  auto staged = stage(png, {{"x-inspiration-token", "p1"}});
  ASSERT_TRUE(staged.ok) << staged.value.dump();
  auto done = commit("p1");
  ASSERT_TRUE(done.ok) << done.value.dump();
  // For a picture the draft's text goes to the note, here the single space, and the body stays
  // empty. No book header was sent, so the book is NULL.
  EXPECT_EQ(rows("SELECT kind,body,note,width,height,book_uid FROM items"),
            std::vector<std::string>{"image|| |30|10|NULL"});
  // The draft is gone by now, but the item names the file, so it must not be released with the
  // draft.
  EXPECT_TRUE(fs::exists(staged.value.get<std::string>()));
  auto image = rows("SELECT image FROM items")[0];
  EXPECT_TRUE(fs::is_regular_file(folder() / "图片" / image));

  // A staged file gone from disk: refused, the draft kept.
  auto next = stage(testing::images::png(12, 12, 4), {{"x-inspiration-token", "p2"}});
  ASSERT_TRUE(next.ok);
  // Removes the full picture and leaves its thumbnail: the commit looks for the picture itself.
  fs::remove(folder() / "图片" / rows("SELECT image FROM drafts")[0]);
  auto before = stored();
  EXPECT_EQ(commit("p2").value, "图片草稿缺失，请移除后重新粘贴。");
  EXPECT_EQ(stored(), before);
}

TEST_F(OrbDrafts, AStagedPictureOutlivesARestartWhileItsDraftNamesIt) {
  // The library opens in a fresh application on the same folders; the
  // sweep keeps what a draft names and removes what nothing names.
  auto staged = stage(testing::images::png(16, 16, 5), {{"x-inspiration-token", "p1"}});
  ASSERT_TRUE(staged.ok) << staged.value.dump();
  fs::path thumb = staged.value.get<std::string>();
  fs::path image = folder() / "图片" / rows("SELECT image FROM drafts")[0];
  // Named by no row, so the sweep has to remove it. It is a copy of a real picture, and its
  // content gives no other reason to go.
  fs::path stray = folder() / "图片" / (std::string(64, 'a') + ".png");
  fs::copy_file(image, stray);
  // Shares the root of the fixture's application, so both see the same library and the draft
  // staged there.
  testing::RunningApp again({"quillstead"}, app.root());
  auto read = again.call("orb", "inspiration_draft");
  ASSERT_TRUE(read.ok) << read.value.dump();
  EXPECT_EQ(read.value["thumbnailPath"], thumb.string());
  EXPECT_TRUE(fs::exists(image));
  EXPECT_TRUE(fs::exists(thumb));
  EXPECT_FALSE(fs::exists(stray));
}

TEST(OrbDraftSwitch, WithTheModuleOffOnlySavingWorks) {
  testing::RunningApp app;
  auto prefs = prefs::default_prefs();
  prefs.modules["inspiration"] = false;
  // Written to the configuration folder before the first command is sent, so that the calls below
  // find the module off.
  ASSERT_TRUE(prefs::save_prefs(app.shell().folders().config, prefs));
  // No token is sent; a draft can be saved without one.
  auto saved = app.call("orb", "inspiration_save_draft", {{"draft", {{"body", "留着"}}}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  // The three pairs have to deduce to one type, or the braces could not form the list the loop
  // walks.
  for (auto [cmd, args] : {std::pair{"inspiration_draft", Json::object()},
                           std::pair{"inspiration_stage_image",
                                     platform::raw_call_args(testing::images::png(4, 4),
                                                             {{"x-inspiration-token", "p"}})},
                           std::pair{"inspiration_commit_draft", Json{{"token", "t"}}}}) {
    auto a = app.call("orb", cmd, args);
    EXPECT_FALSE(a.ok) << cmd;
    // The commit names a token no draft holds and still answers with the module's text, so the
    // switch is checked before the draft.
    EXPECT_EQ(a.value, "灵感模块已关闭。") << cmd;
  }
  // Read from the file, since the command that reads a draft is itself refused while the module is
  // off.
  EXPECT_EQ(testing::rows_of(app.shell().folders().data / "灵感" / "inspiration.db",
                             "SELECT body FROM drafts"),
            std::vector<std::string>{"留着"});
}

}  // namespace draft_commands_test
}  // namespace quillstead::commands
