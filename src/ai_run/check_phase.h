// The check phase: queued detected changes are put to the model fifteen at a
// time, at most four requests a run, and its verdicts are stored on the
// changes that still stand on the analysed text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "ai_run/context.h"
#include "ai_run/prepare.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "results/changes/verify_queue.h"
#include "runtime/runtime.h"

namespace quillstead::ai::run {

// `check_all`: every pending, unverified change in scope is queued first.
void run_check_phase(RunContext& ctx, const std::optional<ChapterSelection>& selection,
                     bool check_all);

inline constexpr std::size_t kCheckBatch = 15;
inline constexpr std::uint64_t kCheckBatchLimit = 4;
inline constexpr std::uint32_t kCheckMaxTokens = 4096;
inline constexpr std::string_view kCheckPhase = "check";
inline constexpr std::string_view kCheckJobNote = "资料核实结果已与当前正文核对";

// The system text of every check request.
extern const std::string_view kCheckPrompt;

// The requests a run makes for `changes` queued changes.
std::uint64_t check_batch_total(std::size_t changes);

// Queues the changes in a transaction of their own.
std::expected<void, AppError> mark_changes_for_reverify_tx(
    db::Connection& conn, std::span<const results::ChangeToVerify> changes);

// One block per change. `current`: the run's chosen chapters that still read
// as loaded, none for a run over the whole book; an old statement from a
// chapter outside them is named only as earlier material.
std::string check_user_text(std::span<const results::ChangeToVerify> batch,
                            const std::set<std::int64_t>* current);

// What a batch was sent with: the run's chapters, its flag, and the book
// connection's change count when the batch was read.
struct CheckBatchState {
  const std::optional<ChapterSelection>* selection = nullptr;
  runtime::CancelFlag cancel;
  std::int64_t changes_at_load = 0;
  bool truncated = false;
};

// Under the book lock: the reply's verdicts on those changes of the batch
// that still stand as sent, in one transaction. False (nothing written) when
// the run was cancelled meanwhile, the reply was cut off or does not read.
std::expected<bool, AppError> apply_verdicts_in_book(db::Connection& conn, std::string_view reply,
                                                     std::span<const results::ChangeToVerify> batch,
                                                     const CheckBatchState& state);

}  // namespace quillstead::ai::run
