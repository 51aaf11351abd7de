// The recovery commands on the whole application, with a real book file.
#include <gtest/gtest.h>

#include <optional>

#include "db/sqlite.h"
#include "json/value.h"
#include "support/running_app.h"

namespace quillstead::commands::recovery_commands_test {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::RunningApp;

constexpr const char* kNoGuard = R"({"replay":null,"length":{"kind":"ok"},"cutAt":null})";
const std::optional<std::string> kFrame =
    R"({"frameId":"f","targetChars":900,"deltaChars":900,"scope":"full","hasNote":true})";
constexpr const char* kNotIssued = "这段续写的重复提示已失效，没有改动。请重新打开这段续写再试。";

// `n` distinct ideographs from `first` on.
std::string run_of(char32_t first, std::size_t n) {
  // Every code point becomes three UTF-8 bytes, so the run must stay within U+0800 to U+FFFF and
  // clear of the surrogates. 0x4E00 gives E4 B8 80. The tests below rely on that width: character
  // k starts at byte 3 * k.
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = first + static_cast<char32_t>(i);
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Commands run through the application, while rows are prepared and checked over separate
// connections to the same file, so a test sees what is stored and not just what was answered. The
// strip tests go store(), read(), strip(), row(); the read has to come before the strip, because a
// replay counts only once a read has told it.
class RecoveryCommands : public ::testing::Test {
 protected:
  RunningApp app;
  // Declared after `app`, since its initializer calls app.root() and members are built in order of
  // declaration.
  fs::path book = app.root() / "长夜.dirad";

  void SetUp() override {
    ASSERT_TRUE(app.call("main", "create_book", {{"path", book.string()}, {"title", "长夜"}}).ok);
    // Chapters 41 and 42 share the active draft, to show that a told replay belongs to one
    // chapter. 43 sits in draft 2, for a removal outside the active draft.
    sql("INSERT INTO drafts (id, kind, title, sort) VALUES (2, 'novel', '二稿', 1);"
        "INSERT INTO chapters (id, title, sort, content, draft_id) VALUES "
        "(41, '一', 10, '', 1), (42, '二', 11, '', 1), (43, '别', 0, '', 2)");
  }
  void sql(const std::string& text) {
    auto conn = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(conn);
    conn->set_busy_timeout(5000);
    ASSERT_TRUE(conn->exec(text)) << text;
  }
  // The row as the book holds it: text, guard, receipt, updated_at.
  std::vector<std::string> row(std::int64_t chapter) {
    // An empty result means there is no row; a failed query is reported as a test failure as well.
    // updated_at comes out as text, so comparing it by size takes std::stoll.
    auto conn = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    EXPECT_TRUE(conn);
    auto r = db::query_one(
        *conn,
        "SELECT text, guard_json, receipt_json, updated_at FROM ai_continue_recoveries "
        "WHERE chapter_id = ?1",
        [](const db::Statement& st) {
          return std::vector<std::string>{st.text(0), st.text(1), st.text(2), st.text(3)};
        },
        chapter);
    EXPECT_TRUE(r);
    return r && *r ? **r : std::vector<std::string>{};
  }
  void store(std::int64_t chapter, const std::string& request, const std::string& text,
             const std::string& guard = kNoGuard, std::int64_t draft = 1,
             const std::string& mode = "frame", const std::optional<std::string>& frame = kFrame) {
    // ?6 stands before ?5 because mode precedes request_id in the column list. The mode is stored
    // as JSON, quotes included, and updated_at is always 5, the mark a rewrite has to exceed.
    auto conn = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::execute(
        *conn,
        "INSERT OR REPLACE INTO ai_continue_recoveries (draft_id, chapter_id, text, "
        "guard_json, receipt_json, mode, request_id, generation, updated_at, "
        "frame_json) VALUES (?1, ?2, ?3, ?4, "
        "'{\"used\":[],\"omitted\":[],\"target\":{\"occurrenceId\":\"o\",\"slotId\":\"s\"}}', "
        "?6, ?5, 1, 5, ?7)",
        draft, chapter, text, guard, request, Json(mode).dump(), frame));
  }
  // The chapter's recovery as the page reads it; the read is what tells the
  // page of its replay.
  Json read(std::int64_t chapter = 41) {
    // More than a getter: it changes what strip() will accept afterwards, so a test about a
    // chapter that was never read must not call it for that chapter.
    auto a = call("ai_continue_recovery_read", args(chapter));
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.value;
  }
  testing::Answer strip(const Json& candidate, std::int64_t chapter = 41) {
    return call("ai_continue_strip_replay", args(chapter, {{"candidate", candidate}}));
  }
  Json args(std::int64_t chapter = 41, Json more = Json::object(), std::int64_t draft = 1) {
    Json a = {{"bookPath", book.string()}, {"activeDraftId", draft}, {"chapterId", chapter}};
    a.update(more);
    return a;
  }
  testing::Answer call(const std::string& cmd, Json a) {
    return app.call("main", cmd, std::move(a));
  }
};

TEST_F(RecoveryCommands, ReadAnswersTheRecordOrNull) {
  auto none = call("ai_continue_recovery_read", args());
  ASSERT_TRUE(none.ok) << none.value.dump();
  EXPECT_TRUE(none.value.is_null());
  store(41, "r1", "留下的续写");
  auto read = call("ai_continue_recovery_read", args());
  ASSERT_TRUE(read.ok) << read.value.dump();
  // The target leaves the receipt and becomes a member of its own, and the mode is a plain string
  // again.
  EXPECT_EQ(read.value, Json::parse(R"({"requestId":"r1","text":"留下的续写","guard":)" +
                                    std::string(kNoGuard) +
                                    R"(,"receipt":{"used":[],"omitted":[]},"mode":"frame",)"
                                    R"("frame":{"frameId":"f","targetChars":900,"deltaChars":900,)"
                                    R"("scope":"full","hasNote":true},)"
                                    R"("target":{"occurrenceId":"o","slotId":"s"}})"));
  // A bare word is not valid JSON, which the mode column needs, so the record no longer parses.
  sql("UPDATE ai_continue_recoveries SET mode = 'frame'");
  const auto damaged = row(41);
  // The second attempt and the unchanged row show that a failed read neither repairs nor drops the
  // record.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto bad = call("ai_continue_recovery_read", args());
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value, "无法读取续写残稿");
  }
  EXPECT_EQ(row(41), damaged);
  // The damaged row is still there, yet the answer is null and not the error: the deleted chapter
  // decides.
  sql("UPDATE chapters SET deleted_at = '2026-01-01' WHERE id = 41");
  EXPECT_TRUE(call("ai_continue_recovery_read", args()).value.is_null());
}

TEST_F(RecoveryCommands, BothCommandsCheckTheBookFirst) {
  store(41, "r1", "留下的续写");
  const Json remove = {{"requestId", "r1"}};
  struct Case {
    Json args;
    const char* text;
  };
  // Each case differs from a valid call in one argument: draft 2 exists but is not the active one,
  // and the other path is not the open book.
  const Case cases[] = {
      {args(41, remove, 2), "当前打开的作品或稿件已经切换，这次操作已取消"},
      {[&] {
         auto a = args(41, remove);
         a["bookPath"] = (app.root() / "别的.dirad").string();
         return a;
       }(),
       "当前打开的作品或稿件已经切换，这次操作已取消"},
  };
  for (const auto& c : cases) {
    for (const char* cmd : {"ai_continue_recovery_read", "ai_continue_recovery_remove"}) {
      auto a = call(cmd, c.args);
      EXPECT_FALSE(a.ok) << cmd;
      EXPECT_EQ(a.value, c.text) << cmd;
    }
  }
  EXPECT_FALSE(row(41).empty());
  ASSERT_TRUE(app.call("main", "close_book").ok);
  for (const char* cmd : {"ai_continue_recovery_read", "ai_continue_recovery_remove"})
    EXPECT_EQ(call(cmd, args(41, remove)).value, "还没有打开任何书") << cmd;
}

TEST_F(RecoveryCommands, RemoveDeletesTheRunsRowOnly) {
  store(41, "r1", "留下的续写");
  store(43, "r3", "别稿的续写", kNoGuard, 2);
  // A foreign request id leaves the row, r1 deletes it, and the second r1 finds nothing. All three
  // succeed with null, so repeating a removal is not an error.
  for (const char* request : {"other", "r1", "r1"}) {
    auto a = call("ai_continue_recovery_remove", args(41, {{"requestId", request}}));
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_TRUE(a.value.is_null());
    EXPECT_EQ(row(41).empty(), std::string_view(request) == "r1") << request;
  }
  // Any draft, live or not.
  sql("UPDATE drafts SET deleted_at = '2026-01-01' WHERE id = 2");
  // The active draft sent is still 1, although chapter 43 belongs to draft 2.
  ASSERT_TRUE(call("ai_continue_recovery_remove", args(43, {{"requestId", "r3"}})).ok);
  EXPECT_TRUE(row(43).empty());
  auto missing = call("ai_continue_recovery_remove", args(41));
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.value.get<std::string>().find("requestId"), std::string::npos);
}

Json replay_guard(Json ranges, int from = 0, int to = 0) {
  // `ranges` lists the spans to cut; removeFrom and removeTo give a single span that counts when
  // the list is empty. The length starts as ok, so a recomputed one can be told from the stored
  // one.
  return {{"replay",
           {{"chars", 8},
            {"sample", "x"},
            {"against", "beforeCursor"},
            {"skipTo", 0},
            {"removeFrom", from},
            {"removeTo", to},
            {"ranges", std::move(ranges)}}},
          {"length", {{"kind", "ok"}}},
          {"cutAt", nullptr}};
}

TEST_F(RecoveryCommands, StripRemovesTheSpansAndChecksTheRestAgain) {
  const std::string text = run_of(0x4E00, 20);  // 20 characters
  struct Case {
    const char* what;
    Json guard;
    std::optional<std::string> frame;
    std::string mode;
    std::string text;  // what is left
    Json length;       // the new guard's length
  };
  // Builds the expected text from the spans that stay, counted in characters with the end left
  // out, hence the factor 3 for bytes.
  const auto chars = [&](std::initializer_list<std::pair<int, int>> spans) {
    std::string out;
    for (auto [a, b] : spans) out += text.substr(3 * a, 3 * (b - a));
    return out;
  };
  const std::string no_length =
      R"({"frameId":"f","targetChars":900,"deltaChars":0,"scope":"full","hasNote":true})";
  // Ranges 2 to 5 and 10 to 12 take 3 + 2 characters and leave 15; the single span 1 to 3 leaves
  // 18. An empty range, one past the end and a reversed one are skipped whole: 18 to 25 is not
  // clipped to 20, so all 20 characters stay. Without a frame the minimum follows the mode, 168
  // for paragraph and 672 for the other two. With a deltaChars of 0 the maximum is 1, so 19 is too
  // long.
  const Case cases[] = {
      {"two ranges",
       replay_guard(Json::parse("[[2,5],[10,12]]")),
       std::nullopt,
       "frame",
       chars({{0, 2}, {5, 10}, {12, 20}}),
       {{"kind", "short"}, {"got", 15}, {"min", 672}, {"cutByLimit", false}}},
      {"the single span",
       replay_guard(Json::array(), 1, 3),
       std::nullopt,
       "paragraph",
       chars({{0, 1}, {3, 20}}),
       {{"kind", "short"}, {"got", 18}, {"min", 168}, {"cutByLimit", false}}},
      {"spans that do not fit",
       replay_guard(Json::parse("[[5,5],[18,25],[9,4]]")),
       std::nullopt,
       "other",
       text,
       {{"kind", "short"}, {"got", 20}, {"min", 672}, {"cutByLimit", false}}},
      {"a frame of no length",
       replay_guard(Json::parse("[[0,1]]")),
       no_length,
       "frame",
       chars({{1, 20}}),
       {{"kind", "long"}, {"got", 19}, {"max", 1}}},
  };
  for (const auto& c : cases) {
    // Stored and read anew in each round, because a strip uses up its replay.
    store(41, "r1", text, c.guard.dump(), 1, c.mode, c.frame);
    Json candidate = read();
    // An unknown member does not get the candidate refused; it is dropped from the answer.
    candidate["future"] = 1;
    auto a = strip(candidate);
    ASSERT_TRUE(a.ok) << c.what << ": " << a.value.dump();
    EXPECT_EQ(a.value["text"], c.text) << c.what;
    EXPECT_EQ(a.value["guard"]["length"], c.length) << c.what;
    EXPECT_TRUE(a.value["guard"]["replay"].is_null()) << c.what;
    EXPECT_EQ(a.value["mode"], c.mode) << c.what;
    EXPECT_EQ(a.value.contains("frame"), c.frame.has_value()) << c.what;
    EXPECT_EQ(a.value["target"], Json({{"occurrenceId", "o"}, {"slotId", "s"}})) << c.what;
    EXPECT_FALSE(a.value.contains("future")) << c.what;
  }
}

// Only the replay the book's guard told the page of is cut, once, and only
// from the text it was told for: a replay written by hand changes nothing.
TEST_F(RecoveryCommands, StripHonoursOnlyAReplayThisBookReportedOnce) {
  const std::string text = run_of(0x4E00, 30);
  store(41, "r1", text, replay_guard(Json::parse("[[0,5]]")).dump());
  store(42, "r2", text, replay_guard(Json::parse("[[0,5]]")).dump());
  const auto before = row(41);
  Json told = read();
  const auto forged = [&](auto change) {
    Json c = told;
    change(c);
    return c;
  };
  // Changing removeTo is refused too, though the ranges beside it are the told ones: the replay
  // has to match as a whole, not just in the spans to cut.
  const std::vector<std::pair<const char*, Json>> refused = {
      {"other ranges", forged([](Json& c) {
         c["guard"]["replay"]["ranges"] = {{0, 10}};
       })},
      {"the whole text", forged([](Json& c) {
         c["guard"]["replay"]["ranges"] = {{0, 30}};
       })},
      {"another span", forged([](Json& c) { c["guard"]["replay"]["removeTo"] = 30; })},
      {"other text", forged([&](Json& c) { c["text"] = "伪造" + text; })},
      {"another request", forged([](Json& c) { c["requestId"] = "r9"; })},
  };
  // These refusals must not use up the told replay, since the genuine strip further down still
  // depends on it.
  for (const auto& [what, candidate] : refused) {
    auto a = strip(candidate);
    EXPECT_FALSE(a.ok) << what;
    EXPECT_EQ(a.value, kNotIssued) << what;
    EXPECT_EQ(row(41), before) << what;
  }
  // Told for chapter 41, not for 42 that holds the same text and was never read.
  EXPECT_EQ(strip(told, 42).value, kNotIssued);
  // No replay: the candidate as sent, the row untouched.
  Json plain = told;
  // A guard without a replay asks for no cut, so this call succeeds where the forged ones fail,
  // and the told replay stays usable.
  plain["guard"] = Json::parse(kNoGuard);
  auto same = strip(plain);
  ASSERT_TRUE(same.ok);
  EXPECT_EQ(same.value["text"], text);
  EXPECT_EQ(row(41), before);
  // The told one: rewritten with its new guard and kept receipt, newest.
  auto stripped = strip(told);
  ASSERT_TRUE(stripped.ok) << stripped.value.dump();
  auto after = row(41);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0], text.substr(15));
  EXPECT_EQ(Json::parse(after[1]), stripped.value["guard"]);
  EXPECT_EQ(Json::parse(after[2])["target"], Json({{"occurrenceId", "o"}, {"slotId", "s"}}));
  // store() wrote 5, so a greater value proves that the rewrite set a new time.
  EXPECT_GT(std::stoll(after[3]), 5);
  // Once: the same record again changes nothing.
  EXPECT_EQ(strip(told).value, kNotIssued);
  EXPECT_EQ(row(41), after);
  EXPECT_TRUE(read()["guard"]["replay"].is_null());
}

TEST_F(RecoveryCommands, StripProvesTheRowItRewrites) {
  const std::string text = run_of(0x4E00, 30);
  // The row changed after it was read: refused, the row as it is.
  store(41, "r1", text, replay_guard(Json::parse("[[0,5]]")).dump());
  Json told = read();
  // The replay is still the told one, but the row no longer holds the text it was told for. That
  // gets a message of its own, apart from kNotIssued.
  sql("UPDATE ai_continue_recoveries SET text = '" + text + "后来' WHERE chapter_id = 41");
  const auto moved = row(41);
  auto a = strip(told);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "这段续写的残稿已有变化，没有改动。请重新打开这段续写再试。");
  EXPECT_EQ(row(41), moved);
  // The row is gone (pruned, taken over): answered, nothing stored.
  store(41, "r1", text, replay_guard(Json::parse("[[0,5]]")).dump());
  told = read();
  sql("DELETE FROM ai_continue_recoveries");
  auto kept = strip(told);
  ASSERT_TRUE(kept.ok) << kept.value.dump();
  EXPECT_EQ(kept.value["text"], text.substr(15));
  EXPECT_TRUE(row(41).empty());
  // Fewer than 20 characters left: the row goes, the answer keeps the short text.
  store(41, "r1", text, replay_guard(Json::parse("[[0,15]]")).dump());
  auto gone = strip(read());
  ASSERT_TRUE(gone.ok) << gone.value.dump();
  // Of 30 characters 15 are cut, so the rest starts at byte 45.
  EXPECT_EQ(gone.value["text"], text.substr(45));
  EXPECT_TRUE(row(41).empty());
  // A stale draft fails even without a replay.
  auto stale = call("ai_continue_strip_replay", args(41, {{"candidate", told}}, 2));
  // `told` was already used above, yet the message is about the switch and not about the replay,
  // so the draft is checked first.
  EXPECT_EQ(stale.value, "当前打开的作品或稿件已经切换，这次操作已取消");
  auto unreadable = strip({{"requestId", "r1"}});
  EXPECT_FALSE(unreadable.ok);
  EXPECT_NE(unreadable.value.get<std::string>().find("candidate"), std::string::npos);
}

}  // namespace
}  // namespace quillstead::commands::recovery_commands_test
