// The recovery store of prose continuations: one row per chapter holding the
// text a run has produced so far, with its guard, receipt and frame, so that
// nothing is lost when a run breaks off or the program stops. The writer is a
// second connection to the book file that a run holds; its generation orders
// the runs of one chapter.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "context/recovery_records.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "runtime/wall_clock.h"
#include "work/open_book.h"

namespace quillstead::context {

inline constexpr int kRecoveryBusyTimeoutMs = 2000;
// Texts shorter than this, white space at both ends aside, are not kept.
inline constexpr std::size_t kRecoveryMinChars = 20;

struct RecoveryWriter {
  db::Connection conn;
  std::int64_t draft_id = 0;
  std::int64_t chapter_id = 0;
  std::uint64_t generation = 0;
  bool inserted = false;  // set once the run's first save has committed
  runtime::WallClock clock;
};

// The next generation for a clock reading in microseconds since 1970 (a
// reading before 1970 counts as 0): above every generation the process handed
// out before, even when the clock stands still or goes back.
std::uint64_t next_generation(std::int64_t clock_micros);

// A writer with a fresh generation from `clock`; never fails.
RecoveryWriter new_recovery_writer(db::Connection conn, std::int64_t draft_id,
                                   std::int64_t chapter_id, runtime::WallClock clock = {});

// Opens the file whose live chapters hold `draft_id`'s chapters (the one
// work::draft_connection picks), read-write without create, busy timeout 2 s,
// and builds the writer on it.
std::expected<RecoveryWriter, AppError> open_recovery_writer(const work::OpenBook& book,
                                                             std::int64_t draft_id,
                                                             std::int64_t chapter_id,
                                                             runtime::WallClock clock = {});

// The save of a run. The first one inserts the chapter's row in one BEGIN
// IMMEDIATE transaction, only for a live chapter of the writer's draft, and
// replaces an existing row of the chapter only when its generation is not
// larger; later ones update the run's row. Rows of other chapters are never
// touched. A text under kRecoveryMinChars stores nothing.
std::expected<void, AppError> save_continue_recovery(RecoveryWriter& writer,
                                                     const Recovery& recovery);

// Rewrites the text, guard and receipt (with the slot) of the row of
// `chapter_id` and the recovery's request id, and makes it the newest; a row
// that another run has taken over is left alone. A text under
// kRecoveryMinChars deletes the row instead.
std::expected<void, AppError> update_continue_recovery(db::Connection& conn,
                                                       std::int64_t chapter_id,
                                                       const Recovery& recovery,
                                                       const runtime::WallClock& clock = {});

// Deletes the row of that chapter and request id, in any draft; a missing
// row is no error.
std::expected<void, AppError> delete_continue_recovery(db::Connection& conn,
                                                       std::int64_t chapter_id,
                                                       std::string_view request_id);

// The recovery of a live chapter in its own draft, none without one. A row
// whose stored JSON cannot be read fails with kUnreadableRecovery and is left
// as it is.
std::expected<std::optional<Recovery>, AppError> read_continue_recovery(db::Connection& conn,
                                                                        std::int64_t chapter_id);

}  // namespace quillstead::context
