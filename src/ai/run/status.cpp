#include "ai/run/status.h"

#include <functional>
#include <mutex>
#include <optional>

#include "ai/candidates.h"
#include "ai/results/changes/review_list.h"
#include "ai/results/changes/stale_changes.h"
#include "arcs/proposals.h"

namespace quillstead::ai::run {

namespace {

// The totals last read from an unchanged file, for the next poll: the page
// asks every 1.5 s while a run works, and the sum over the job records grows
// with every job ever booked. One for the whole process; the mark names its
// connection, and any change to the file gives another mark.
struct RememberedTotals {
  db::ChangeMark mark;
  std::int64_t spent_fen = 0;
  std::optional<std::int64_t> pending;  // the count a running status makes
};
std::mutex g_totals_mutex;
std::optional<RememberedTotals> g_totals;

// Taken after a read of the file, so that another connection's commit
// before it is seen in the mark; none inside a transaction, whose changes
// may yet be taken back.
db::ChangeMark current_mark(db::Connection& conn) {
  if (conn.in_transaction() || !db::query_int64(conn, "PRAGMA data_version")) return {};
  return conn.change_mark();
}

std::optional<RememberedTotals> remembered_totals(const db::ChangeMark& mark) {
  if (mark.connection == 0) return std::nullopt;
  std::lock_guard lock(g_totals_mutex);
  if (!g_totals || g_totals->mark != mark) return std::nullopt;
  return g_totals;
}

// Kept only while the file stands where `mark` found it: a change made in
// between would leave totals read after it under a mark from before it.
void remember_totals(db::Connection& conn, const RememberedTotals& totals) {
  if (totals.mark.connection == 0 || current_mark(conn) != totals.mark) return;
  std::lock_guard lock(g_totals_mutex);
  g_totals = totals;
}

db::Result<std::int64_t> sum_spent_fen(db::Connection& conn) {
  auto total = db::query_int64(conn, "SELECT COALESCE(SUM(cost_fen), 0) FROM ai_jobs");
  if (!total) return std::unexpected(std::move(total.error()));
  return total->value_or(0);
}

// Only the cheap count of pending candidates, with the job costs, and both
// taken from memory while the file has not changed since the last poll.
std::expected<StatusCounts, AppError> running_counts(db::Connection& conn) {
  StatusCounts counts;
  const auto mark = current_mark(conn);
  if (auto kept = remembered_totals(mark); kept && kept->pending) {
    counts.pending = *kept->pending;
    counts.spent_fen = kept->spent_fen;
    return counts;
  }
  auto pending = count_visible_pending_candidates(conn);
  if (!pending) return std::unexpected(std::move(pending.error()));
  auto spent = sum_spent_fen(conn);
  if (!spent) return std::unexpected(std::move(spent.error()));
  counts.pending = *pending;
  counts.spent_fen = *spent;
  remember_totals(conn, {mark, *spent, *pending});
  return counts;
}

}  // namespace

db::Result<void> insert_job_row(db::Connection& conn, std::string_view insert_sql,
                                const std::function<void(db::Statement&)>& bind,
                                std::int64_t cost_fen) {
  const auto before = current_mark(conn);
  auto stmt = conn.cached(insert_sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  bind(*stmt);
  if (auto r = stmt->run(); !r) return r;
  // The row was the file's only change since `before` when this connection
  // counts one more change and the file one more commit, its own.
  const auto after = current_mark(conn);
  if (before.connection == 0 || after.connection != before.connection ||
      after.changes != before.changes + 1 || after.data_version != before.data_version + 1)
    return {};
  std::lock_guard lock(g_totals_mutex);
  if (g_totals && g_totals->mark == before) {
    g_totals->mark = after;
    g_totals->spent_fen += cost_fen;
  }
  return {};
}

db::Result<std::int64_t> total_spent_fen(db::Connection& conn) {
  const auto mark = current_mark(conn);
  auto kept = remembered_totals(mark);
  if (kept) return kept->spent_fen;
  auto spent = sum_spent_fen(conn);
  if (!spent) return spent;
  remember_totals(conn, {mark, *spent, std::nullopt});
  return spent;
}

std::expected<void, AppError> refresh_changes_unless_blocked(db::Connection& conn,
                                                             bool blocks_review) {
  if (blocks_review) return {};
  auto dirty = results::ai_changes_dirty(conn);
  if (!dirty) return std::unexpected(std::move(dirty.error()));
  if (*dirty) return results::refresh_ai_changes(conn);
  return {};
}

std::expected<StatusCounts, AppError> status_counts(db::Connection& conn, bool running,
                                                    bool blocks_review) {
  if (running) return running_counts(conn);
  StatusCounts counts;
  if (auto r = refresh_changes_unless_blocked(conn, blocks_review); !r)
    return std::unexpected(std::move(r.error()));
  auto pending = list_pending_candidates(conn);
  if (!pending) return std::unexpected(std::move(pending.error()));
  counts.pending = static_cast<std::int64_t>(pending->size());
  auto groups = arcs::build_arc_proposal_view(conn);
  if (!groups) return std::unexpected(std::move(groups.error()));
  counts.arc_proposals = static_cast<std::int64_t>(groups->size());
  auto changes = results::list_ai_changes(conn);
  if (!changes) return std::unexpected(std::move(changes.error()));
  counts.changes = static_cast<std::int64_t>(changes->size());
  auto spent = total_spent_fen(conn);
  if (!spent) return std::unexpected(std::move(spent.error()));
  counts.spent_fen = *spent;
  return counts;
}

json::OrderedJson run_progress_json(const RunProgress& p) {
  json::OrderedJson o = json::OrderedJson::object();
  o["runId"] = p.run_id;
  o["done"] = p.done;
  o["total"] = p.total;
  o["failed"] = p.failed;
  o["phase"] = std::string(p.phase);
  return o;
}

json::OrderedJson last_run_json(const LastRunSummary& l) {
  json::OrderedJson o = json::OrderedJson::object();
  o["runId"] = l.run_id;
  o["failed"] = l.failed;
  o["cancelled"] = l.cancelled;
  o["error"] = l.error ? json::OrderedJson(*l.error) : json::OrderedJson();
  o["structures"] = l.structures;
  o["primaryStructures"] = l.primary_structures;
  o["moods"] = l.moods;
  o["structuresFailed"] = l.structures_failed;
  o["moodsFailed"] = l.moods_failed;
  o["settingsChapters"] = l.settings_chapters;
  o["settingsFailed"] = l.settings_failed;
  o["arcChapters"] = l.arc_chapters;
  o["arcFailed"] = l.arc_failed;
  o["arcs"] = l.arcs;
  o["arcProposals"] = l.arc_proposals;
  return o;
}

json::OrderedJson status_reply_json(std::string_view provider, const RunSnapshot& snapshot,
                                    const StatusCounts& counts) {
  json::OrderedJson o = json::OrderedJson::object();
  o["available"] = true;
  o["provider"] = std::string(provider);
  o["reason"] = nullptr;
  o["running"] = snapshot.running ? run_progress_json(*snapshot.running) : json::OrderedJson();
  o["last"] = snapshot.last ? last_run_json(*snapshot.last) : json::OrderedJson();
  o["pending"] = counts.pending;
  o["arcProposals"] = counts.arc_proposals;
  o["changes"] = counts.changes;
  o["spentFen"] = counts.spent_fen;
  return o;
}

}  // namespace quillstead::ai::run
