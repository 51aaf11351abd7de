// The save command on the whole application: argument reading, the book
// check, the answer the editor reads, and refusals that leave the book file
// exactly as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "db/sqlite.h"
#include "json/args.h"
#include "json/value.h"
#include "support/running_app.h"
#include "text/hash.h"
#include "work/book_fixtures.h"

namespace quillstead::commands {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::RunningApp;

// Drives save_chapter through the application and compares its answers with what a second
// connection reads from the same book file. Setup creates a book with a novel chapter and a
// screenplay episode, both with word counts that don't fit their text. Tests build arguments from
// working defaults, change one part, and send them through JSON text. A save carries the hash of
// the text it was made on, so the helper reads the stored text for that hash unless a test
// supplies its own. Refused saves are checked by comparing the book's state or the file's bytes
// before and after.
class SaveChapterCommand : public ::testing::Test {
 protected:
  RunningApp app;
  fs::path book = app.root() / "长夜.dirad";
  // Stays open for the whole test and is shared by the SQL helpers below, so SetUp must assign it
  // before any of them runs.
  db::Connection side;
  std::int64_t chapter = 0;
  std::int64_t episode = 0;

  void SetUp() override {
    auto made = app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}});
    ASSERT_TRUE(made.ok) << made.value.dump();
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    side = std::move(*c);
    // The application writes to the same file, so a locked database is waited for instead of
    // failing at once.
    side.set_busy_timeout(5000);
    chapter = value("SELECT id FROM chapters WHERE draft_id = 1 ORDER BY id LIMIT 1");
    // A stale word count: any write at all would correct it.
    exec("UPDATE chapters SET content = '前半后半', word_count = 9 WHERE id = " +
         std::to_string(chapter));
    // The script draft sits beside draft 1 in the same book, so one fixture covers both kinds of
    // chapter.
    exec("INSERT INTO drafts (kind, title, sort) VALUES ('script', '剧本', 5)");
    // Taken before the next insert, which moves last_insert_rowid on to the episode.
    const auto draft = side.last_insert_rowid();
    // The content has two lines and script_lines has two entries, one per line: a heading object
    // and a plain "d".
    exec(
        "INSERT INTO chapters (title, sort, content, word_count, draft_id, script_lines) VALUES "
        "('第一集', 1, '内景\n对白', 9, " +
        std::to_string(draft) + R"(, '[{"k":"h","sid":"s1","ph":"kept"},"d"]'))");
    episode = side.last_insert_rowid();
    // The snapshot is four characters long. Tests rely on that: range 0 to 2 selects 原文, and range
    // 0 to 5 runs past the end.
    exec("INSERT INTO script_adaptations (chapter_id, source_snapshot) VALUES (" +
         std::to_string(episode) + ", '原文四字')");
  }
  void exec(const std::string& sql) { testing::exec_ok(side, sql); }
  // A failed query, no row or a NULL marks the test as failed and gives -1, so the caller carries
  // on without dereferencing an empty result.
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
  // Everything a save may write, as one text.
  std::string book_state() {
    // Includes updated_at, so a refused save that only touched the timestamp would still show. The
    // COALESCE calls matter because joining with NULL gives NULL and group_concat skips it:
    // without the one on script_lines, a chapter that has none would vanish from the text.
    // Snapshots and meta are compared by row count alone.
    return text(
        "SELECT (SELECT group_concat(id || '|' || content || '|' || word_count || '|' || "
        "COALESCE(script_lines, '-') || '|' || updated_at || '|' || change_status, ';') "
        "FROM chapters) || '#' || (SELECT count(*) FROM snapshots) || '#' || "
        "(SELECT COALESCE(group_concat(day || draft_id || words), '') FROM writing_log_drafts) "
        "|| '#' || (SELECT COALESCE(group_concat(chapter_id || stages || edit_version), '') "
        "FROM ai_chapter_structures) || '#' || (SELECT count(*) FROM meta)");
  }
  // Gives arguments for a plain save of the novel chapter, with extra replacing whole top-level
  // keys. The hash is worked out after the merge, so overriding chapterId with the episode picks
  // up the episode's own hash.
  Json args(Json extra = Json::object()) {
    Json a = {{"bookPath", book.string()},
              {"activeDraftId", 1},
              {"chapterId", chapter},
              {"content", "前半，后半"}};
    a.update(extra);
    // Made on the text stored now, as the editor's saves are.
    if (!a.contains("expectedHash"))
      a["expectedHash"] = stored_hash(a["chapterId"].get<std::int64_t>());
    return a;
  }
  // A chapter that doesn't exist gives "none" instead of failing, which lets the missing-chapter
  // case build its arguments.
  std::string stored_hash(std::int64_t id) {
    auto v = db::query_text(side, "SELECT content FROM chapters WHERE id = " + std::to_string(id));
    return v && *v ? text::content_hash(**v) : "none";
  }
  // Stricter than book_state(): a change anywhere in the database file shows, including in tables
  // that text leaves out.
  std::string file_bytes() {
    std::ifstream in(book, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Through JSON text, as the bridge hands the page's arguments over: a
  // non-negative number then reads as unsigned.
  testing::Answer save(const Json& a) {
    return app.call("main", "save_chapter", Json::parse(a.dump()));
  }
};

// Builds two stages over the four characters of 前半后半, covering 0 to 2 and 2 to end. The default
// end of 4 tiles the text exactly, while 5 overruns it. The second stage's title is left empty,
// which the command accepts.
Json stage_edit(const std::string& title, int expected_revision, int end = 4) {
  return {{"content", "前半后半"},
          {"stages", Json::array({{{"title", title}, {"startOffset", 0}, {"endOffset", 2}},
                                  {{"title", ""}, {"startOffset", 2}, {"endOffset", end}}})},
          {"manual", true},
          {"expectedRevision", expected_revision}};
}

TEST_F(SaveChapterCommand, RefusalsAnswerTheirTextAndWriteNothing) {
  // A stored structure, so that a stale revision can be told.
  ASSERT_TRUE(save(args({{"content", "前半后半"}, {"stageEdit", stage_edit("起", 0)}})).ok);
  const std::string stage_range = "续写的主结构范围无效，请重新打开本章";
  struct Case {
    const char* name;
    Json args;
    std::string text;
  };
  // The key is erased from the finished arguments, since args() would put a missing expectedHash
  // straight back.
  Json no_content = args();
  no_content.erase("content");
  Json no_hash = args();
  no_hash.erase("expectedHash");
  // The save above moved the structure to revision 1. Cases about titles and ranges therefore send
  // 1, so that the revision is not what refuses them, and the stale case sends 0. All hashes are
  // read while this table is built and stay current through the loop, because no case may write.
  const Case cases[] = {
      {"missing content", no_content,
       quillstead::json::missing_key_text("save_chapter", "content")},
      {"missing expected hash", no_hash,
       quillstead::json::missing_key_text("save_chapter", "expectedHash")},
      {"made on an older text", args({{"expectedHash", text::content_hash("前半")}}),
       "这一章已在别处改过，请先载入新的正文"},
      {"unreadable lines", args({{"scriptLines", Json::array({5})}}),
       quillstead::json::invalid_args_text(
           "save_chapter", "scriptLines",
           "data did not match any variant of untagged enum ScriptLine")},
      {"stage edit without revision",
       args({{"stageEdit", Json{{"content", "x"}, {"stages", Json::array()}, {"manual", false}}}}),
       quillstead::json::invalid_args_text("save_chapter", "stageEdit",
                                           "missing field `expectedRevision`")},
      {"cleared anchor without quote",
       args({{"clearedForeshadow", Json::array({{{"id", 1}, {"start", 0}}})}}),
       quillstead::json::invalid_args_text("save_chapter", "clearedForeshadow",
                                           "missing field `quote`")},
      {"other book", args({{"bookPath", (app.root() / "别的.dirad").string()}}),
       "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"other draft", args({{"activeDraftId", 2}}), "当前打开的作品或稿件已经切换，这次操作已取消"},
      {"chapter gone", args({{"chapterId", 987654}}), "找不到这一章，它可能已被删除"},
      {"title with a leading space", args({{"stageEdit", stage_edit(" 起", 1)}}), stage_range},
      {"title of 81 characters", args({{"stageEdit", stage_edit(std::string(81, 'a'), 1)}}),
       stage_range},
      {"stages not tiling their text", args({{"stageEdit", stage_edit("起", 1, 5)}}), stage_range},
      {"stale revision", args({{"stageEdit", stage_edit("承", 0)}}),
       "这一章的结构已有新调整，请重新打开本章"},
      {"stage edit on an episode",
       args({{"chapterId", episode}, {"stageEdit", stage_edit("起", 0)}}),
       "剧本不能写入小说主结构"},
      {"source range past the snapshot",
       args({{"chapterId", episode},
             {"content", "内景\n新对白"},
             {"scriptLines", Json::array({{{"k", "h"}, {"sid", "s1"}},
                                          {{"k", "d"}, {"src", Json::array({0, 5})}}})}}),
       "剧本的原文位置已变，暂未写入这次修改"},
  };
  // Taken after the setup save and compared in every round, so a write by any refused case shows
  // up under that case's name.
  const std::string before = book_state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = save(c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, Json(c.text));
    EXPECT_EQ(book_state(), before);
  }
}

TEST_F(SaveChapterCommand, ASaveMadeOnAnOlderTextIsRefusedAndTheFileKeepsItsBytes) {
  // The editor read "前半后半"; another tab saved over it since.
  const std::string read_hash = stored_hash(chapter);
  // Accepted because args() takes the hash of the text stored at this moment, unlike read_hash,
  // which now belongs to the replaced text.
  auto other = save(args({{"content", "别处写的"}}));
  ASSERT_TRUE(other.ok) << other.value.dump();
  EXPECT_EQ(other.value["contentHash"], text::content_hash("别处写的"));
  EXPECT_NE(other.value["contentHash"], read_hash);
  // Must be read after the other save, whose own write is expected to change the file.
  const std::string before = file_bytes();
  auto stale = save(args({{"content", "前半后半。"}, {"expectedHash", read_hash}}));
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(stale.value, Json("这一章已在别处改过，请先载入新的正文"));
  EXPECT_EQ(file_bytes(), before);
  EXPECT_EQ(text("SELECT content FROM chapters WHERE id = " + std::to_string(chapter)), "别处写的");

  // The hash the other save answered, or the one get_chapter gives, is current.
  auto read = app.call("main", "get_chapter",
                       {{"bookPath", book.string()}, {"activeDraftId", 1}, {"chapterId", chapter}});
  ASSERT_TRUE(read.ok) << read.value.dump();
  EXPECT_EQ(read.value["contentHash"], other.value["contentHash"]);
  auto fresh = save(args({{"content", "别处写的。"}, {"expectedHash", read.value["contentHash"]}}));
  ASSERT_TRUE(fresh.ok) << fresh.value.dump();
  EXPECT_EQ(text("SELECT content FROM chapters WHERE id = " + std::to_string(chapter)),
            "别处写的。");
}

// The hash a save answered stays good only while the stored bytes are the
// ones it saved: another connection writing the chapter makes it stale.
TEST_F(SaveChapterCommand, AHashOfTheLastSaveIsRefusedOnceTheTextChangedElsewhere) {
  auto saved = save(args({{"content", "我写的"}}));
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  // Written behind the application's back, so the check has to look at the stored text;
  // remembering the last hash it answered would let the next save through.
  exec("UPDATE chapters SET content = '别的连接写的' WHERE id = " + std::to_string(chapter));
  auto stale = save(args({{"content", "我又写的"}, {"expectedHash", saved.value["contentHash"]}}));
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(stale.value, Json("这一章已在别处改过，请先载入新的正文"));
  // Putting the same text back makes the old hash good again: it stands for the content, not for a
  // count of saves.
  exec("UPDATE chapters SET content = '我写的' WHERE id = " + std::to_string(chapter));
  auto again = save(args({{"content", "我又写的"}, {"expectedHash", saved.value["contentHash"]}}));
  EXPECT_TRUE(again.ok) << again.value.dump();
}

TEST_F(SaveChapterCommand, AnswersTheCountStatusStatisticsAndStageView) {
  auto plain = save(
      args({{"clearedForeshadow", Json::array({{{"id", 1}, {"start", 0}, {"quote", "前"}}})}}));
  ASSERT_TRUE(plain.ok) << plain.value.dump();
  // The comma counts too: 前半，后半 is five.
  EXPECT_EQ(plain.value["wordCount"], 5);
  EXPECT_EQ(plain.value["changeStatus"], "new");
  // The day's figure moves by the new count less the stored one, 5 - 9 = -4, so it can go below
  // zero.
  EXPECT_EQ(plain.value["stats"]["todayWords"], -4);
  EXPECT_EQ(plain.value["stats"]["bookWords"],
            value("SELECT SUM(word_count) FROM live_chapters WHERE draft_id = 1"));
  EXPECT_EQ(plain.value["stagesManual"], false);
  // Zero means no structure has been stored yet, which is also the revision the first stage edit
  // must expect.
  EXPECT_EQ(plain.value["stagesRevision"], 0);
  EXPECT_FALSE(plain.value.contains("stages"));
  EXPECT_FALSE(plain.value.contains("stageAnchor"));
  EXPECT_EQ(text("SELECT content FROM chapters WHERE id = " + std::to_string(chapter)),
            "前半，后半");

  // The stages were cut on the text before this save: the answer carries
  // them onto the saved text and keeps the anchor on their own text.
  auto staged = save(args({{"content", "前半后半"}, {"stageEdit", stage_edit("起", 0)}}));
  ASSERT_TRUE(staged.ok) << staged.value.dump();
  // The edit expected 0 and was stored as 1.
  EXPECT_EQ(staged.value["stagesRevision"], 1);
  EXPECT_EQ(staged.value["stagesManual"], true);
  ASSERT_EQ(staged.value["stages"].size(), 2u);
  // The end of the id matches the first stage's start 0, end 2 and title 起.
  EXPECT_EQ(staged.value["stages"][0]["frameId"], "legacy:0:0:2:起");
  // The saved text equals the text the stages were cut on, so no separate anchor is needed.
  EXPECT_FALSE(staged.value.contains("stageAnchor"));

  // No stage edit is sent and the text grows by one mark. The structure keeps revision 1, and the
  // answer now carries the older text that its offsets refer to.
  auto later = save(args({{"content", "前半后半。"}}));
  ASSERT_TRUE(later.ok) << later.value.dump();
  EXPECT_EQ(later.value["stagesRevision"], 1);
  ASSERT_TRUE(later.value.contains("stageAnchor"));
  EXPECT_EQ(later.value["stageAnchor"]["content"], "前半后半");
}

TEST_F(SaveChapterCommand, AScreenplaySaveMarksChangedScenesAndKeepsUntouchedOnes) {
  // Four entries for the four lines of content. The first scene repeats what is stored, while s2
  // is new and points at characters 0 to 2 of the source snapshot.
  const Json lines = Json::array({{{"k", "h"}, {"sid", "s1"}, {"ph", "kept"}},
                                  "d",
                                  {{"k", "h"}, {"sid", "s2"}, {"src", Json::array({0, 2})}},
                                  "d"});
  auto saved = save(args(
      {{"chapterId", episode}, {"content", "内景\n对白\n外景\n新的对白"}, {"scriptLines", lines}}));
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  EXPECT_EQ(saved.value["changeStatus"], "new");
  EXPECT_EQ(saved.value["stagesRevision"], 0);
  EXPECT_EQ(saved.value["stagesManual"], false);
  EXPECT_FALSE(saved.value.contains("stages"));
  // The lines count 2 + 2 + 2 + 4 = 10, and the line breaks add nothing.
  EXPECT_EQ(saved.value["wordCount"], 10);
  EXPECT_EQ(saved.value["stats"]["todayWords"], 1);  // 10 less the stale 9
  const auto stored =
      Json::parse(text("SELECT script_lines FROM chapters WHERE id = " + std::to_string(episode)));
  ASSERT_EQ(stored.size(), 4u);
  // Compares the whole object, so an added mark or a recomputed fingerprint on the untouched scene
  // would fail here.
  EXPECT_EQ(stored[0], Json({{"k", "h"}, {"sid", "s1"}, {"ph", "kept"}}));
  // The new scene's heading gains a mark that the untouched one lacks.
  EXPECT_EQ(stored[2]["m"], 1);
  // A new scene's fingerprint is taken of its source text in the snapshot.
  EXPECT_EQ(stored[2]["ph"], text::text_fingerprint("原文"));
  EXPECT_EQ(stored[3], "d");
}

}  // namespace
}  // namespace quillstead::commands
