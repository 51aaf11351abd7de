// The stage commands on the whole application, with a real book file.
#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/running_app.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::RunningApp;

// Characters outside the Basic Multilingual Plane count two units each.
constexpr const char* kStored = "𠀀甲\r\n乙😀";  // normalised: 𠀀 甲 LF 乙 😀 = 7 units
// The same text as the editor holds it, with a bare LF. The commands accept it as equal to
// kStored, whose CRLF counts as one unit once normalised, so offsets in the tests refer to this
// form.
constexpr const char* kEditor = "𠀀甲\n乙😀";

class StageCommands : public ::testing::Test {
 protected:
  RunningApp app;
  fs::path book = app.root() / "长夜.dirad";

  // Chapter 31 is the one the calls may edit. Chapter 32 sits in draft 2 and chapter 33 carries a
  // deletion date, so both must be refused while draft 1 is active.
  void SetUp() override {
    ASSERT_TRUE(app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}}).ok);
    auto conn = open();
    ASSERT_TRUE(
        conn.exec("INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'script', '剧', 1)"));
    auto st = conn.prepare(
        "INSERT INTO chapters (id, title, sort, content, draft_id, deleted_at) VALUES "
        "(31, '一', 10, ?1, 1, NULL), (32, '集', 0, ?1, 2, NULL), (33, '删', 11, ?1, 1, "
        "'2026-01-01')");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind(1, kStored).run());
  }
  db::Connection open() {
    auto conn = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    EXPECT_TRUE(conn);
    // The application has the same file open, so a lock it holds is waited out for up to five
    // seconds instead of failing at once.
    conn->set_busy_timeout(5000);
    return std::move(*conn);
  }
  std::string row(std::int64_t chapter = 31) {
    auto conn = open();
    auto st = conn.prepare(
        "SELECT quote(source_text)||quote(stages)||manual||'/'||edit_version FROM "
        "ai_chapter_structures "
        "WHERE chapter_id = ?1");
    EXPECT_TRUE(st);
    st->bind(1, chapter);
    auto r = st->step();
    return r && *r ? st->text(0) : "<none>";
  }
  Json base(std::int64_t chapter = 31, const char* content = kEditor) {
    return {{"bookPath", book.string()},
            {"activeDraftId", 1},
            {"chapterId", chapter},
            {"content", content}};
  }
  testing::Answer call(const std::string& cmd, Json args) {
    return app.call("main", cmd, std::move(args));
  }
};

// The boundary at 4 falls right after the LF: 𠀀 takes 0 to 2, 甲 2 to 3, LF 3 to 4. The mood range
// 5 to 7 covers exactly 😀.
const Json kTwo = Json::parse(
    R"([{"title":"前","startOffset":0,"endOffset":4},{"title":"后","startOffset":4,"endOffset":7,"moods":[{"startOffset":5,"endOffset":7,"mood":"好奇","intensity":2}]}])");

TEST_F(StageCommands, EditUndoRedo) {
  Json save = base();
  save["stages"] = kTwo;
  auto saved = call("save_chapter_stages", save);
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  EXPECT_EQ(saved.value["stagesRevision"], 1);
  EXPECT_EQ(saved.value["stagesManual"], true);
  EXPECT_EQ(saved.value["before"], nullptr);
  EXPECT_EQ(saved.value["stages"][1]["moods"][0]["mood"], "curiosity");
  // The stage was sent without an id; the one made for it carries its range 4 to 7 and its title.
  EXPECT_EQ(saved.value["stages"][1]["frameId"], "legacy:1:4:7:后");
  EXPECT_FALSE(saved.value.contains("stageAnchor"));  // stored with the stored text itself
  EXPECT_EQ(saved.value["after"]["sourceText"], kStored);
  EXPECT_EQ(saved.value["changeStatus"], "new");  // the author's stages are no analysis

  Json undo = base();
  undo["expected"] = saved.value["after"];
  // The snapshot is the state before the save, which was none, while expected must equal what is
  // stored now.
  undo["snapshot"] = nullptr;
  auto undone = call("restore_chapter_stages", undo);
  ASSERT_TRUE(undone.ok) << undone.value.dump();
  EXPECT_EQ(undone.value["after"], nullptr);
  EXPECT_EQ(undone.value["stages"], Json::array());
  EXPECT_EQ(undone.value["stagesRevision"], 2);
  EXPECT_EQ(undone.value["before"], saved.value["after"]);
  // Undoing to nothing keeps the row, with empty text, a JSON null and manual 0. The version goes
  // on to 2, and the redo below gets 3 instead of starting over.
  EXPECT_EQ(row(),
            "''"
            "'null'0/2");

  Json redo = base();
  redo["snapshot"] = saved.value["after"];  // "expected" left out: absent
  auto redone = call("restore_chapter_stages", redo);
  ASSERT_TRUE(redone.ok) << redone.value.dump();
  EXPECT_EQ(redone.value["after"], saved.value["after"]);
  EXPECT_EQ(redone.value["stages"], saved.value["stages"]);
  EXPECT_EQ(redone.value["stagesRevision"], 3);

  auto resumed = call("resume_chapter_stages", base());
  ASSERT_TRUE(resumed.ok) << resumed.value.dump();
  EXPECT_EQ(resumed.value["stagesManual"], false);
  EXPECT_EQ(resumed.value["stagesRevision"], 4);
  EXPECT_EQ(resumed.value["after"]["manual"], false);
}

// Each case must fail with its exact text and leave the row as the first save wrote it, so one
// case cannot prepare the ground for the next.
TEST_F(StageCommands, BadCallsAnswerTheirTextAndChangeNothing) {
  Json seed = base();
  seed["stages"] = kTwo;
  auto seeded = call("save_chapter_stages", seed);
  ASSERT_TRUE(seeded.ok) << seeded.value.dump();
  const std::string before = row();

  const auto with = [&](Json args, const char* key, Json value) {
    args[key] = std::move(value);
    return args;
  };
  Json good = with(base(), "stages", kTwo);
  Json other_book = good;
  other_book["bookPath"] = (app.root() / "别的.dirad").string();
  // Units 2 to 4 belong to no stage.
  Json gap = Json::parse(
      R"([{"title":"前","startOffset":0,"endOffset":2},{"title":"后","startOffset":4,"endOffset":7}])");
  // The boundary at 1 cuts 𠀀 in half, since that character fills units 0 to 2.
  Json split_pair = Json::parse(
      R"([{"title":"前","startOffset":0,"endOffset":1},{"title":"后","startOffset":1,"endOffset":7}])");
  // One changed field is enough for expected to differ from the stored structure.
  Json stale_snapshot = seeded.value["after"];
  stale_snapshot["moodRetry"] = true;
  // This is sent without expected although a structure is stored, yet the answer names the missing
  // field: arguments are decoded before the state is compared.
  Json no_generation = seeded.value["after"];
  no_generation.erase("ignoreGeneration");
  const struct {
    const char* cmd;
    Json args;
    std::string text;
  } cases[] = {
      {"save_chapter_stages", other_book, "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"save_chapter_stages", with(good, "activeDraftId", 2),
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"save_chapter_stages", base(), "command save_chapter_stages missing required key stages"},
      {"save_chapter_stages", with(base(), "stages", Json::parse(R"([{"title":"x"}])")),
       "invalid args `stages` for command `save_chapter_stages`: missing field `startOffset`"},
      {"save_chapter_stages", with(good, "chapterId", 32), "找不到这一章，它可能已被删除"},
      {"save_chapter_stages", with(good, "chapterId", 33), "找不到这一章，它可能已被删除"},
      {"save_chapter_stages", with(good, "content", "𠀀甲乙😀"), "正文已变化，请重新操作章节阶段"},
      {"save_chapter_stages", with(base(), "stages", gap), "主分界或读者心理范围不对"},
      {"save_chapter_stages", with(base(), "stages", split_pair), "主分界或读者心理范围不对"},
      {"resume_chapter_stages", with(base(), "content", "别的"), "正文已变化，请重新操作章节阶段"},
      {"restore_chapter_stages", with(base(), "expected", stale_snapshot),
       "这一章的结构已有新调整，请以当前版本为准"},
      {"restore_chapter_stages", base(), "这一章的结构已有新调整，请以当前版本为准"},
      {"restore_chapter_stages", with(base(), "snapshot", no_generation),
       "invalid args `snapshot` for command `restore_chapter_stages`: missing field "
       "`ignoreGeneration`"},
  };
  for (const auto& c : cases) {
    auto a = call(c.cmd, c.args);
    EXPECT_FALSE(a.ok) << c.args.dump();
    EXPECT_EQ(a.value, c.text) << c.args.dump();
    EXPECT_EQ(row(), before) << c.args.dump();
  }
  // The refused save for chapter 32 must not have created a row either.
  EXPECT_EQ(row(32), "<none>");
}

TEST_F(StageCommands, NeedAnOpenBook) {
  // A second application that has opened nothing. The path in the arguments names a real book, so
  // the refusal comes from the lack of an open book.
  RunningApp fresh;
  Json args = base();
  args["stages"] = kTwo;
  for (const char* cmd : {"save_chapter_stages", "resume_chapter_stages", "restore_chapter_stages"})
    EXPECT_EQ(fresh.call("main", cmd, args).value, "还没有打开任何书") << cmd;
}

}  // namespace
}  // namespace quillstead::commands
