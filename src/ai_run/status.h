// What the analysis of a book is doing and has left for the author: the run
// of the book and its last summary as the registry holds them, the results
// waiting for review, and what the book's jobs have cost.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include "ai_run/registry.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::ai::run {

struct StatusCounts {
  std::int64_t pending = 0;
  std::int64_t arc_proposals = 0;
  std::int64_t changes = 0;
  std::int64_t spent_fen = 0;
  friend bool operator==(const StatusCounts&, const StatusCounts&) = default;
};

// The cost of every job record of the book, whatever its run or status;
// taken from memory while the file is unchanged since it was last summed.
db::Result<std::int64_t> total_spent_fen(db::Connection& conn);

// Runs the insert of one job record outside a transaction; when nothing
// else changed the file since the totals were remembered, they move on with
// the row's cost, so the next poll need not sum the records again.
db::Result<void> insert_job_row(db::Connection& conn, std::string_view insert_sql,
                                const std::function<void(db::Statement&)>& bind,
                                std::int64_t cost_fen);

// Recomputes stale detected changes, in a transaction of their own, unless
// a run asks for them as stored.
std::expected<void, AppError> refresh_changes_unless_blocked(db::Connection& conn,
                                                             bool blocks_review);

// While a run of the book works only the cheap count of pending candidates
// is made (from memory, with the job costs, while the file is unchanged); otherwise the stale
// changes are brought up to date first (unless `blocks_review`) and the three review lists are
// built and counted.
std::expected<StatusCounts, AppError> status_counts(db::Connection& conn, bool running,
                                                    bool blocks_review);

json::OrderedJson run_progress_json(const RunProgress& progress);
json::OrderedJson last_run_json(const LastRunSummary& last);
// The whole answer of the status command.
json::OrderedJson status_reply_json(std::string_view provider, const RunSnapshot& snapshot,
                                    const StatusCounts& counts);

}  // namespace quillstead::ai::run
