// The author's decisions on AI candidates and detected changes written into
// the book: new cards or merges into existing ones, with their aliases,
// fields, links and parents, the decided statuses, and the undo record.
// Nothing on an existing card is overwritten except through `replace`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "mentions/mentions.h"
#include "results/confirm_records.h"

namespace quillstead::ai::results {

// A confirmation naming a row that is gone or already decided is refused whole.
inline constexpr std::string_view kCandidateGoneText =
    "要确认的候选设定已经处理过或不在了，这次确认没有入库。请重新打开审阅页再确认。";
inline constexpr std::string_view kChangeGoneText =
    "要确认的设定变化已经处理过或不在了，这次确认没有入库。请重新打开审阅页再确认。";
inline constexpr std::string_view kMergeCardGoneText =
    "要合并进去的设定卡已经不在了，这次确认没有入库。请重新打开审阅页再确认。";

// Pending and not orphaned (no live payload behind a placeholder source).
db::Result<bool> is_open_candidate(db::Connection& conn, std::int64_t candidate_id);

// The refusal text when a row the decisions name is gone or decided already
// (a candidate no longer open, a card to merge into gone, a change no longer
// pending); none when every row is as the page read it.
std::expected<std::optional<std::string_view>, AppError> confirmation_rows_gone(
    db::Connection& conn, const ConfirmInput& input);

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
