// The recovery writer of a prose continuation: a second connection to the
// book file that holds the chapter, the run's identity, and a generation that
// orders the writes of different runs for the same chapter.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "work/open_book.h"

namespace quillstead::context {

inline constexpr int kRecoveryBusyTimeoutMs = 2000;

struct RecoveryWriter {
  db::Connection conn;
  std::int64_t draft_id = 0;
  std::int64_t chapter_id = 0;
  std::uint64_t generation = 0;
  bool written = false;  // set once the run's row exists
};

// The next generation for a clock reading in microseconds since 1970 (a
// reading before 1970 counts as 0): above every generation the process handed
// out before, even when the clock stands still or goes back.
std::uint64_t next_generation(std::int64_t clock_micros);

// The system clock in microseconds since 1970.
std::int64_t system_clock_micros();

// A writer with a fresh generation from the system clock; never fails.
RecoveryWriter new_recovery_writer(db::Connection conn, std::int64_t draft_id,
                                   std::int64_t chapter_id);

// Opens the file whose live chapters hold `draft_id`'s chapters (the one
// work::draft_connection picks), read-write without create, busy timeout 2 s,
// and builds the writer on it.
std::expected<RecoveryWriter, AppError> open_recovery_writer(const work::OpenBook& book,
                                                             std::int64_t draft_id,
                                                             std::int64_t chapter_id);

struct RecoverySave {
  std::string text;
  std::string guard_json;
  std::string receipt_json;
  std::string mode;
  std::string request_id;
  std::optional<std::string> frame_json;
  std::int64_t updated_at = 0;  // milliseconds since 1970
};

// Keeps the text generated so far. The first save of the run inserts its row,
// replacing the chapter's row only when that row's generation is not larger;
// later saves update the row by chapter id and request id. Each save is one
// BEGIN IMMEDIATE transaction on the writer's connection.
std::expected<void, AppError> save_recovery(RecoveryWriter& writer, const RecoverySave& save);

}  // namespace quillstead::context
