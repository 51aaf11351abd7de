// The snapshot before an adoption, through the dispatcher on a real book file.
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "db/sqlite.h"
#include "json/value.h"
#include "support/running_app.h"

namespace quillstead::commands::snapshot_command_test {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::RunningApp;

constexpr const char* kMoved = "正文刚有改动，请重新采纳。";
constexpr const char* kUnreadable = "无法读取原有章节阶段";
constexpr const char* kNoChapter = "找不到这一章，它可能已被删除";
constexpr const char* kSwitched = "当前打开的作品或稿件已经切换，这次操作已取消";

// Chapters, stage rows and snapshots are prepared directly in the book file; then the command runs
// and two results count: the baseline it answers and the snapshots it leaves. Tests use app.call()
// where success or the error matters, and raw() where the exact text of the answer does.
class ContinueSnapshot : public ::testing::Test {
 protected:
  RunningApp app;
  fs::path book = app.root() / "长夜.dirad";

  void SetUp() override {
    ASSERT_TRUE(app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}}).ok);
    // Chapter 42 keeps its text, so a call that sends the matching text fails because of the
    // deletion alone.
    sql("INSERT INTO chapters (id, title, sort, content, draft_id, deleted_at) VALUES "
        "(41, '一', 10, '', 1, NULL), (42, '删', 11, '旧', 1, '2026-01-01')");
  }
  db::Connection open() {
    auto conn = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    EXPECT_TRUE(conn);
    // The application works on the same file, so a lock it holds is waited for, up to 5000 ms.
    conn->set_busy_timeout(5000);
    return std::move(*conn);
  }
  void sql(const std::string& text) {
    auto conn = open();
    ASSERT_TRUE(conn.exec(text)) << text;
  }
  void set_text(const std::string& text) {
    auto conn = open();
    ASSERT_TRUE(db::execute(conn, "UPDATE chapters SET content = ?1 WHERE id = 41", text));
  }
  // `stages` is stored as given, which lets a test plant broken JSON. `version` comes back as
  // expectedRevision in the answer.
  void set_structure(const std::string& source, const std::string& stages, bool manual,
                     std::int64_t version) {
    auto conn = open();
    ASSERT_TRUE(
        db::execute(conn,
                    "INSERT OR REPLACE INTO ai_chapter_structures (chapter_id, "
                    "source_text, stages, manual, edit_version) VALUES (41, ?1, ?2, ?3, ?4)",
                    source, stages, manual ? 1 : 0, version));
  }
  Json args(const std::string& expected, std::int64_t chapter = 41) {
    return {{"bookPath", book.string()},
            {"activeDraftId", 1},
            {"chapterId", chapter},
            {"expected", expected}};
  }
  // The answer's text as the page receives it, members in their order.
  std::string raw(const Json& a) {
    const std::string cmd = "ai_continue_snapshot";
    // The handler is called from the command table directly, because comparing parsed JSON could
    // miss a changed member order. The answer may be text already or a value still to be dumped.
    lib::CommandContext ctx{app.shell(), cmd, "main", a};
    auto answer = app::command_table().find(cmd)(ctx);
    // The prefix makes a failed call match no expected answer and shows the reason in the test
    // output.
    if (!answer) return "failed: " + answer.error().get<std::string>();
    return answer->is_text() ? std::string(answer->text().text()) : answer->value().dump();
  }
  // The chapter's adoption snapshots, oldest first.
  std::vector<std::string> snapshots() {
    auto conn = open();
    // Sorting by id gives the order of insertion, which the test of the twenty kept snapshots
    // relies on.
    auto rows = db::query_all(
        conn,
        "SELECT content FROM snapshots WHERE chapter_id = 41 AND reason = 'ai_continue' "
        "ORDER BY id",
        [](const db::Statement& r) { return r.text(0); });
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<std::string>{};
  }
};

TEST_F(ContinueSnapshot, KeepsTheStoredTextAndAnswersTheBaseline) {
  constexpr const char* kTitled = R"({"frameId":"f1","title":"起","startOffset":0,"endOffset":3})";
  // Snapshot and answer are independent: without a structure row the answer is null though the
  // text is kept, while blank chapters, U+3000 included, get a baseline but no snapshot. CR LF and
  // LF count as equal between stored and expected text; the snapshot keeps the stored form and the
  // answer has LF. In the last case the stage covers 0 to 3 of the older text: `original` keeps
  // that, and `current` stretches it to 4 for the added character.
  const struct {
    const char* name;
    std::string stored;                 // the chapter's content
    std::string expected;               // what the editor shows
    std::optional<std::string> stages;  // none: no structure row
    std::string source;                 // the text the stages were cut on
    bool manual;
    std::vector<std::string> kept;  // adoption snapshots after the call
    std::string answer;
  } cases[] = {
      {"no structure row", "甲乙丙", "甲乙丙", std::nullopt, "", false, {"甲乙丙"}, "null"},
      {"CR LF kept in the snapshot",
       "甲\r\n乙",
       "甲\n乙",
       "null",
       "甲\r\n乙",
       false,
       {"甲\r\n乙"},
       R"({"original":{"content":"甲\n乙","stages":[],"manual":false,"expectedRevision":4},)"
       R"("current":[]})"},
      {"empty chapter",
       "",
       "",
       "null",
       "",
       false,
       {},
       R"({"original":{"content":"","stages":[],"manual":false,"expectedRevision":4},)"
       R"("current":[]})"},
      {"white space only",
       " \n\u3000",
       " \n\u3000",
       "null",
       "",
       false,
       {},
       R"({"original":{"content":" \n　","stages":[],"manual":false,"expectedRevision":4},)"
       R"("current":[]})"},
      // Stages cut on an older text are carried onto the editor's.
      {"stored stages carried",
       "甲乙丙丁",
       "甲乙丙丁",
       std::string("[") + kTitled + "]",
       "甲乙丙",
       true,
       {"甲乙丙丁"},
       std::string(R"({"original":{"content":"甲乙丙","stages":[)") + kTitled +
           R"(],"manual":true,"expectedRevision":4},"current":[{"frameId":"f1","title":"起",)"
           R"("startOffset":0,"endOffset":4}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A structure row left by the case before would give the next one a baseline it should not
    // have, and old snapshots would show up in its list.
    sql("DELETE FROM snapshots; DELETE FROM ai_chapter_structures");
    set_text(c.stored);
    if (c.stages) set_structure(c.source, *c.stages, c.manual, 4);
    EXPECT_EQ(raw(args(c.expected)), c.answer);
    EXPECT_EQ(snapshots(), c.kept);
  }
}

TEST_F(ContinueSnapshot, StoredStagesAreReadInWhateverSpellingTheyWereStored) {
  set_text("甲乙丙");
  // Chinese labels, keys out of order and a space: read, and answered as written.
  set_structure("甲乙丙",
                R"([{"endOffset":3, "startOffset":0,"title":"起","emotion":"愤怒",)"
                R"("collapsed":false,"moods":[{"mood":"气愤","startOffset":0,"endOffset":1,)"
                R"("intensity":2,"manual":true}]}])",
                false, 2);
  // Both labels, 愤怒 and 气愤, are answered as anger, and the members come in a fixed order whatever
  // the stored one. The stored stage has no frameId, so it gets one that contains its start 0, end
  // 3 and title 起.
  const std::string stage =
      R"({"frameId":"legacy:0:0:3:起","collapsed":false,"title":"起","startOffset":0,)"
      R"("endOffset":3,"emotion":"anger","moods":[{"startOffset":0,"endOffset":1,)"
      R"("mood":"anger","intensity":2,"manual":true}]})";
  // The chapter still has the text the stage was cut on, so `original` and `current` hold the same
  // stage.
  EXPECT_EQ(raw(args("甲乙丙")), R"({"original":{"content":"甲乙丙","stages":[)" + stage +
                                     R"(],"manual":false,"expectedRevision":2},"current":[)" +
                                     stage + "]}");
}

TEST_F(ContinueSnapshot, RepeatsKeepOneSnapshotAndTwentyAreKept) {
  set_text("第0稿");
  ASSERT_TRUE(app.call("main", "ai_continue_snapshot", args("第0稿")).ok);
  ASSERT_TRUE(app.call("main", "ai_continue_snapshot", args("第0稿")).ok);
  EXPECT_EQ(snapshots(), std::vector<std::string>{"第0稿"});
  std::vector<std::string> want;
  for (int i = 1; i <= 20; ++i) {
    const std::string text = "第" + std::to_string(i) + "稿";
    // Stored before the call, which would otherwise be refused because the texts differ.
    set_text(text);
    ASSERT_TRUE(app.call("main", "ai_continue_snapshot", args(text)).ok);
    want.push_back(text);
  }
  // The 21st different text pushed out the oldest.
  EXPECT_EQ(snapshots(), want);
  // Other reasons are not counted against the twenty.
  sql("INSERT INTO snapshots (chapter_id, content, reason) VALUES (41, '自动', 'auto')");
  set_text("第21稿");
  ASSERT_TRUE(app.call("main", "ai_continue_snapshot", args("第21稿")).ok);
  auto conn = open();
  auto autos =
      db::query_value<std::int64_t>(conn, "SELECT count(*) FROM snapshots WHERE reason = 'auto'");
  ASSERT_TRUE(autos && *autos);
  EXPECT_EQ(**autos, 1);
  // This adoption pushes out 第1稿 and leaves 第2稿 to 第21稿. Had the auto row taken one of the twenty
  // places, 19 would be left here.
  EXPECT_EQ(snapshots().size(), 20u);
  EXPECT_EQ(snapshots().front(), "第2稿");
}

TEST_F(ContinueSnapshot, RefusalsLeaveNoSnapshot) {
  // A null error marks the control case. The stage ending at 9 is valid JSON but runs past the
  // three characters of its text, so it counts as unreadable.
  const struct {
    const char* name;
    Json args;
    std::string stages;  // of the structure row
    const char* error;
  } cases[] = {
      {"one character differs", args("甲乙丁"), "null", kMoved},
      {"the stored text itself", args("甲乙丙"), "null", nullptr},
      {"stages that do not read", args("甲乙丙"),
       R"([{"title":"起","startOffset":0,"endOffset":9}])", kUnreadable},
      {"stages that are not JSON", args("甲乙丙"), "[{", kUnreadable},
      {"deleted chapter", args("旧", 42), "null", kNoChapter},
      {"missing chapter", args("", 99), "null", kNoChapter},
      {"other draft",
       [&] {
         Json a = args("甲乙丙");
         a["activeDraftId"] = 2;
         return a;
       }(),
       "null", kSwitched},
      {"other book",
       [&] {
         Json a = args("甲乙丙");
         a["bookPath"] = (app.root() / "别处.dirad").string();
         return a;
       }(),
       "null", kSwitched},
  };
  set_text("甲乙丙");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM snapshots");
    // Replaced in each round, so broken stages from one case do not spoil the next.
    set_structure("甲乙丙", c.stages, false, 1);
    auto answer = app.call("main", "ai_continue_snapshot", c.args);
    if (!c.error) {
      // The control: the same call with the stored text succeeds and keeps it.
      EXPECT_TRUE(answer.ok) << answer.value.dump();
      EXPECT_EQ(snapshots(), std::vector<std::string>{"甲乙丙"});
      continue;
    }
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.error);
    // With unreadable stages the text itself matches, so the refusal must leave no snapshot even
    // when the comparison has nothing to object to.
    EXPECT_EQ(snapshots(), std::vector<std::string>{});
  }
}

TEST_F(ContinueSnapshot, ArgumentsAreRequired) {
  Json missing = args("甲");
  missing.erase("expected");
  auto answer = app.call("main", "ai_continue_snapshot", missing);
  ASSERT_FALSE(answer.ok);
  // The error has to name the missing argument; the rest of its wording is left open.
  EXPECT_NE(answer.value.get<std::string>().find("expected"), std::string::npos)
      << answer.value.dump();
}

}  // namespace
}  // namespace quillstead::commands::snapshot_command_test
