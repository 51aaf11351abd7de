// The author's decisions on AI candidates and detected changes written into
// the book: new cards or merges into existing ones, with their aliases,
// fields, links and parents, the decided statuses, and the undo record.
// Nothing on an existing card is overwritten except through `replace`.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "ai/results/confirm_records.h"
#include "ai/run_state.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "mentions/mentions.h"

namespace quillstead::ai::results {

inline constexpr std::string_view kConfirmDuringRunText = "整理完成后再确认设定";

// Refuses while the registry's current run works on `book_path`; a run of
// another book does not stand in the way. Paths compare as the book check
// compares them, so one book spelt with other separators is still that book.
std::expected<void, AppError> check_no_run_of_book(const AiRunRegistry& registry,
                                                   std::string_view book_path);

// Whether the stored detected changes of `book_path` are taken as they are:
// the current run's flag while one runs (false for a run of another book),
// else the last run's when it was of this book.
bool ai_run_skips_change_refresh(const AiRunRegistry& registry, std::string_view book_path);

// Pending and not orphaned (no live payload behind a placeholder source).
db::Result<bool> is_open_candidate(db::Connection& conn, std::int64_t candidate_id);

// Refreshes the change status of the chapters that hold `change_ids`.
std::expected<void, AppError> refresh_change_chapters(db::Connection& conn,
                                                      const std::vector<std::int64_t>& change_ids);

// The names a confirmation recorded in `undo` brings: the cards it created,
// whole, and the aliases it gave existing cards.
std::expected<std::vector<mentions::MentionEntity>, AppError> confirmed_names(
    db::Connection& conn, const ConfirmUndo& undo);

// Inside the caller's transaction, so a command can join it with the
// recomputation of stale changes; the caller rolls back on failure.
std::expected<ConfirmResult, AppError> apply_confirmation_in(db::Connection& conn,
                                                             const ConfirmInput& input);

// In a transaction of its own: everything or nothing.
std::expected<ConfirmResult, AppError> apply_confirmation(db::Connection& conn,
                                                          const ConfirmInput& input);

}  // namespace quillstead::ai::results
