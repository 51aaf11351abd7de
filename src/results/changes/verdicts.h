// The model's verdicts on detected changes: one batch's reply read and stored
// on the changes that are still pending, and the queue of changes that wait
// for a verdict (`verify_retry`). Every write is followed by a refresh of the
// change status of the chapters concerned, which counts the queued changes.
// Both run inside the caller's transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::ai::results {

// The one text shown when a verdict reply cannot be read; nothing is written.
inline constexpr std::string_view kVerdictFormatError = "资料核实回答的格式不对";

// Stores the reply's verdict and reason on each change of `ids` that is still
// pending. An id that the reply does not judge stays queued for the next
// check instead of being settled as unsure: an empty or partial answer is no
// verdict.
std::expected<void, AppError> apply_change_verdicts(db::Connection& conn, std::string_view reply,
                                                    std::span<const std::int64_t> ids);

// Queues the changes that have no verdict yet.
std::expected<void, AppError> mark_changes_for_reverify(db::Connection& conn,
                                                        std::span<const std::int64_t> ids);

}  // namespace quillstead::ai::results
