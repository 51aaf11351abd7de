#include "ai_run/status.h"

#include <functional>
#include <mutex>
#include <optional>

#include "arcs/proposals.h"
#include "candidates/candidates.h"
#include "results/changes/review_list.h"
#include "results/changes/stale_changes.h"

namespace quillstead::ai::run {

namespace {

// The totals last read, for the next poll: the page asks every 1.5 s while
// a run works, and the sum over the job records grows with every job ever
// booked. The connection counts the rows it changes in the tables each total
// is read from, so a write elsewhere (a chapter saved, a card edited) leaves
// the job total standing; another connection's commit moves the file's data
// version and drops both. One for the whole process, naming its connection.
struct TotalsMark {
  std::uint64_t connection = 0;  // 0: nothing can be kept
  std::int64_t others_version = 0;
  std::uint64_t jobs_changed = 0;
  std::uint64_t pending_changed = 0;
};
struct RememberedTotals {
  TotalsMark mark;
  std::int64_t spent_fen = 0;
  std::optional<std::int64_t> pending;  // the count a running status makes
};
std::mutex g_totals_mutex;
std::optional<RememberedTotals> g_totals;

constexpr std::string_view kJobsTable = "ai_jobs";
// What the count of pending candidates reads: the candidates and their
// sources, and of chapters and drafts only what makes a chapter live.
constexpr std::string_view kPendingTables[] = {"ai_candidates", "ai_candidate_sources", "chapters",
                                               "drafts"};
void count_pending_changes(db::Connection& conn) {
  conn.count_row_changes("ai_candidates");
  conn.count_row_changes("ai_candidate_sources");
  conn.count_row_changes("chapters", {"draft_id", "deleted_at"});
  conn.count_row_changes("drafts", {"deleted_at"});
}

// None inside a transaction, whose changes may yet be taken back unseen.
TotalsMark current_mark(db::Connection& conn) {
  TotalsMark mark;
  if (conn.in_transaction()) return mark;
  conn.count_row_changes(kJobsTable);
  count_pending_changes(conn);
  auto version = db::query_int64(conn, "PRAGMA data_version");
  const auto jobs = conn.row_changes_counted(kJobsTable);
  const auto change = conn.change_mark();
  if (!version || !*version || !jobs || change.connection == 0) return mark;
  std::uint64_t pending = 0;
  for (const auto table : kPendingTables) {
    const auto counted = conn.row_changes_counted(table);
    if (!counted) return mark;
    pending += *counted;
  }
  mark = {change.connection, **version, *jobs, pending};
  return mark;
}

bool same_file(const TotalsMark& a, const TotalsMark& b) {
  return a.connection != 0 && a.connection == b.connection && a.others_version == b.others_version;
}

// What still holds of the remembered totals at `mark`: the job total while
// no job row changed, the pending count while none of its tables did.
struct KeptTotals {
  std::optional<std::int64_t> spent_fen;
  std::optional<std::int64_t> pending;
};
KeptTotals remembered_totals(const TotalsMark& mark) {
  std::lock_guard lock(g_totals_mutex);
  if (!g_totals || !same_file(g_totals->mark, mark)) return {};
  KeptTotals kept;
  if (g_totals->mark.jobs_changed == mark.jobs_changed) kept.spent_fen = g_totals->spent_fen;
  if (g_totals->mark.pending_changed == mark.pending_changed) kept.pending = g_totals->pending;
  return kept;
}

// Kept only while the file stands where `mark` found it: a change made in
// between would leave totals read after it under a mark from before it.
void remember_totals(db::Connection& conn, const RememberedTotals& totals) {
  if (totals.mark.connection == 0) return;
  const auto now = current_mark(conn);
  if (!same_file(now, totals.mark) || now.jobs_changed != totals.mark.jobs_changed ||
      now.pending_changed != totals.mark.pending_changed)
    return;
  std::lock_guard lock(g_totals_mutex);
  g_totals = totals;
}

db::Result<std::int64_t> sum_spent_fen(db::Connection& conn) {
  auto total = db::query_int64(conn, "SELECT COALESCE(SUM(cost_fen), 0) FROM ai_jobs");
  if (!total) return std::unexpected(std::move(total.error()));
  return total->value_or(0);
}

// Only the cheap count of pending candidates, with the job costs, each
// taken from memory while what it is read from has not changed.
std::expected<StatusCounts, AppError> running_counts(db::Connection& conn) {
  StatusCounts counts;
  const auto mark = current_mark(conn);
  const auto kept = remembered_totals(mark);
  if (kept.pending) {
    counts.pending = *kept.pending;
  } else {
    auto pending = count_visible_pending_candidates(conn);
    if (!pending) return std::unexpected(std::move(pending.error()));
    counts.pending = *pending;
  }
  if (kept.spent_fen) {
    counts.spent_fen = *kept.spent_fen;
  } else {
    auto spent = sum_spent_fen(conn);
    if (!spent) return std::unexpected(std::move(spent.error()));
    counts.spent_fen = *spent;
  }
  if (!kept.pending || !kept.spent_fen)
    remember_totals(conn, {mark, counts.spent_fen, counts.pending});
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
  // The row was the only change to what the totals are read from when the
  // job table counts one more row and nothing else they read moved.
  const auto after = current_mark(conn);
  if (!same_file(before, after) || after.jobs_changed != before.jobs_changed + 1 ||
      after.pending_changed != before.pending_changed)
    return {};
  std::lock_guard lock(g_totals_mutex);
  if (g_totals && same_file(g_totals->mark, before) &&
      g_totals->mark.jobs_changed == before.jobs_changed &&
      g_totals->mark.pending_changed == before.pending_changed) {
    g_totals->mark = after;
    g_totals->spent_fen += cost_fen;
  }
  return {};
}

db::Result<std::int64_t> total_spent_fen(db::Connection& conn) {
  const auto mark = current_mark(conn);
  if (const auto kept = remembered_totals(mark); kept.spent_fen) return *kept.spent_fen;
  auto spent = sum_spent_fen(conn);
  if (!spent) return spent;
  // The pending count stays when it still holds.
  remember_totals(conn, {mark, *spent, remembered_totals(mark).pending});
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
