// The counts a running status answers from memory stay what a fresh reading
// of the book gives, whatever was written in between, and the sum over the
// job records is made again only when a job row may have changed.
#include "ai_run/status.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "candidates/candidates.h"
#include "support/fixture_book.h"

namespace quillstead::ai::run {
namespace {

constexpr char kSum[] = "SUM(cost_fen)";
constexpr char kCount[] = "COUNT(*) FROM ai_candidates";

class RunningStatus : public testing::FixtureBook {
 protected:
  void SetUp() override {
    testing::exec_ok(conn, "PRAGMA synchronous = OFF");
    testing::exec_ok(
        conn,
        "INSERT INTO chapters (id, title, sort, content) VALUES (101, '一', 101, '林默'), "
        "(102, '二', 102, '苏晴');"
        "INSERT INTO ai_candidates (id, type, name, status) VALUES (1, 'person', '苏晴', "
        "'pending'), (2, 'person', '林默', 'pending'), (3, 'item', '剑', 'pending');"
        // Candidate 3 is seen only in chapter 102: it goes when that chapter does.
        "INSERT INTO ai_candidate_sources (candidate_id, chapter_id, payload) VALUES "
        "(3, NULL, ''), (3, 102, 'x');"
        "INSERT INTO ai_jobs (chapter_from, chapter_to, status, result_json, cost_fen) VALUES "
        "(1, 1, 'done', '', 5), (2, 2, 'failed', '', 7);");
    sqlite3_trace_v2(conn.raw(), SQLITE_TRACE_STMT, &RunningStatus::traced, this);
  }
  void TearDown() override { sqlite3_trace_v2(conn.raw(), 0, nullptr, nullptr); }

  static int traced(unsigned, void* self, void* stmt, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    static_cast<RunningStatus*>(self)->statements.emplace_back(sql ? sql : "");
    return 0;
  }

  // The answer as the page gets it, from `counts`.
  static std::string answer(const StatusCounts& counts) {
    return status_reply_json("DeepSeek", RunSnapshot{}, counts).dump();
  }
  // The counts read afresh by plain statements.
  std::string fresh() {
    StatusCounts counts;
    auto pending = count_visible_pending_candidates(conn);
    auto spent = db::query_int64(conn, "SELECT COALESCE(SUM(cost_fen), 0) FROM ai_jobs");
    EXPECT_TRUE(pending && spent && *spent);
    counts.pending = pending.value_or(-1);
    counts.spent_fen = spent && *spent ? **spent : -1;
    return answer(counts);
  }
  // One poll: its answer, and what it read again of the book: "sum" for
  // the job records, "count" for the pending candidates.
  std::pair<std::string, std::string> poll() {
    statements.clear();
    auto counts = status_counts(conn, true, false);
    EXPECT_TRUE(counts) << (counts ? "" : counts.error().debug());
    bool summed = false, counted = false;
    for (const auto& s : statements) {
      summed = summed || s.find(kSum) != std::string::npos;
      counted = counted || s.find(kCount) != std::string::npos;
    }
    std::string reads = summed ? "sum" : "";
    if (counted) reads += reads.empty() ? "count" : " count";
    return {counts ? answer(*counts) : "", reads};
  }

  std::vector<std::string> statements;
};

TEST_F(RunningStatus, AnswersFromMemoryWhatAFreshReadingGives) {
  // A statement that empties a table whole, prepared before any poll and
  // run at the end.
  ASSERT_TRUE(conn.cached("DELETE FROM ai_jobs"));
  auto other = db::Connection::open(path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  const auto book_job = [&](std::int64_t cost) {
    ASSERT_TRUE(insert_job_row(
        conn,
        "INSERT INTO ai_jobs (chapter_from, chapter_to, status, result_json, cost_fen) "
        "VALUES (1, 1, 'done', '', ?1)",
        [&](db::Statement& st) { st.bind(1, cost); }, cost));
  };
  const struct {
    const char* name;
    std::function<void()> write;
    const char* reads;  // what the poll after it reads again
  } writes[] = {
      {"nothing", [] {}, ""},
      {"an unrelated table", [&] { testing::exec_ok(conn, "INSERT INTO meta VALUES ('k', 'v')"); },
       ""},
      {"a chapter saved",
       [&] { testing::exec_ok(conn, "UPDATE chapters SET content = '林默走了' WHERE id = 101"); },
       ""},
      {"a chapter deleted, which hides a candidate",
       [&] { testing::exec_ok(conn, "UPDATE chapters SET deleted_at = 'x' WHERE id = 102"); },
       "count"},
      {"the chapter restored",
       [&] { testing::exec_ok(conn, "UPDATE chapters SET deleted_at = NULL WHERE id = 102"); },
       "count"},
      {"a chapter moved to a draft that is gone",
       [&] {
         testing::exec_ok(conn,
                          "INSERT INTO drafts (id, kind, title, sort, deleted_at) VALUES "
                          "(7, 'novel', '旧稿', 7, 'x');"
                          "UPDATE chapters SET draft_id = 7 WHERE id = 102");
       },
       "count"},
      {"the draft restored",
       [&] { testing::exec_ok(conn, "UPDATE drafts SET deleted_at = NULL WHERE id = 7"); },
       "count"},
      {"a candidate's status changed",
       [&] { testing::exec_ok(conn, "UPDATE ai_candidates SET status = 'rejected' WHERE id = 1"); },
       "count"},
      {"a job row written by plain SQL",
       [&] {
         testing::exec_ok(conn,
                          "INSERT INTO ai_jobs (chapter_from, chapter_to, status, result_json, "
                          "cost_fen) VALUES (1, 1, 'done', '', 11)");
       },
       "sum"},
      {"a job booked", [&] { book_job(13); }, ""},
      {"a job booked after an unrelated write",
       [&] {
         testing::exec_ok(conn, "UPDATE meta SET value = 'w' WHERE key = 'k'");
         book_job(17);
       },
       ""},
      {"a job's cost changed",
       [&] { testing::exec_ok(conn, "UPDATE ai_jobs SET cost_fen = 100 WHERE cost_fen = 5"); },
       "sum"},
      {"another connection's commit to the job table",
       [&] {
         testing::exec_ok(*other,
                          "INSERT INTO ai_jobs (chapter_from, chapter_to, status, result_json, "
                          "cost_fen) VALUES (2, 2, 'done', '', 19)");
       },
       "sum count"},
      {"another connection's commit to a candidate",
       [&] { testing::exec_ok(*other, "UPDATE ai_candidates SET status = 'pending'"); },
       "sum count"},
      {"job and candidate rows written and rolled back",
       [&] {
         auto tx = db::Transaction::begin(conn);
         ASSERT_TRUE(tx);
         testing::exec_ok(conn,
                          "INSERT INTO ai_jobs (chapter_from, chapter_to, status, result_json, "
                          "cost_fen) VALUES (2, 2, 'done', '', 23);"
                          "DELETE FROM ai_candidates WHERE id = 2;");
         // A poll inside the transaction sees its rows, and keeps nothing.
         auto inside = status_counts(conn, true, false);
         ASSERT_TRUE(inside);
         EXPECT_EQ(answer(*inside), fresh());
       },
       "sum count"},
      {"an unrelated write rolled back",
       [&] {
         auto tx = db::Transaction::begin(conn);
         ASSERT_TRUE(tx);
         testing::exec_ok(conn, "DELETE FROM meta WHERE key = 'k'");
       },
       ""},
      {"the job table emptied", [&] { ASSERT_TRUE(db::execute(conn, "DELETE FROM ai_jobs")); },
       "sum"},
  };
  EXPECT_EQ(poll().first, fresh()) << "the first poll";
  for (const auto& w : writes) {
    w.write();
    const auto [got, reads] = poll();
    EXPECT_EQ(got, fresh()) << w.name;
    EXPECT_EQ(reads, w.reads) << w.name;
    // The next poll of an unchanged book reads nothing again.
    const auto [again, reads_again] = poll();
    EXPECT_EQ(again, got) << w.name;
    EXPECT_EQ(reads_again, "") << w.name;
  }
}

// The idle status reads the same total from the same memory.
TEST_F(RunningStatus, TheJobTotalOfAnIdleStatusStaysCurrent) {
  const auto total = [&] {
    auto spent = total_spent_fen(conn);
    EXPECT_TRUE(spent);
    return spent.value_or(-1);
  };
  EXPECT_EQ(total(), 12);
  testing::exec_ok(conn, "UPDATE chapters SET content = '' WHERE id = 102");
  statements.clear();
  EXPECT_EQ(total(), 12);
  for (const auto& s : statements) EXPECT_EQ(s.find(kSum), std::string::npos) << s;
  testing::exec_ok(conn, "UPDATE ai_jobs SET cost_fen = 1");
  EXPECT_EQ(total(), 2);
}

}  // namespace
}  // namespace quillstead::ai::run
