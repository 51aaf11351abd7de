/*
 * Stores, rewrites, deletes and reads the recovery row of a chapter. A writer takes its generation
 * when it is built; its first long enough save inserts the row or takes it over from a run whose
 * generation is not larger, and later saves go through update_continue_recovery, which finds the
 * row by request id. A run that has lost the row to another request therefore goes on saving
 * without effect and without an error. The last generation handed out is shared by the writers of
 * the process, under a mutex.
 */
#include "context/recovery_writer.h"

#include <algorithm>
#include <mutex>

#include "guard/guard_json.h"
#include "json/parse.h"
#include "text/utf8.h"
#include "work/connection.h"

namespace quillstead::context {

namespace {

std::mutex generation_mutex;
std::uint64_t last_generation = 0;

// Trims for the count alone: a text that passes is stored with its white space. 19 characters are
// too short, 20 are enough.
bool too_short(std::string_view text) {
  return text::char_count(text::trim_white(text)) < kRecoveryMinChars;
}

// One more than the newest stored time when the clock is not ahead of it,
// so that times rise strictly over the whole table.
std::string updated_at(std::string_view clock_param) {
  // The coalesce covers an empty table, where the inner max is NULL and would make SQLite's
  // two-argument max NULL too. With a newest row at 1000, a clock of 990 gives 1001 and a clock of
  // 2000 gives 2000.
  return "max(coalesce((SELECT max(updated_at) + 1 FROM ai_continue_recoveries), 0), " +
         std::string(clock_param) + ")";
}

// Request id and text are plain; the other four hold JSON text, even the mode, which is stored as
// a quoted string. The slot has no column, as it sits inside the receipt.
struct StoredRow {
  std::string request_id;
  std::string text;
  std::string guard;
  std::string receipt;
  std::string mode;
  std::optional<std::string> frame;
};

// The row's JSON in the order its columns are checked; the first fault wins.
std::expected<Recovery, std::string> read_row(StoredRow row) {
  Recovery out;
  out.request_id = std::move(row.request_id);
  out.text = std::move(row.text);
  auto receipt_value = json::parse_strict(row.receipt);
  if (!receipt_value) return std::unexpected(receipt_value.error());
  auto receipt = read_stored_receipt(*receipt_value);
  if (!receipt) return std::unexpected(receipt.error());
  out.receipt = std::move(receipt->first);
  out.target = std::move(receipt->second);
  auto guard_value = json::parse_strict(row.guard);
  if (!guard_value) return std::unexpected(guard_value.error());
  auto guard = guard::read_guard(*guard_value);
  if (!guard) return std::unexpected(guard.error());
  out.guard = std::move(*guard);
  auto mode = json::parse_strict(row.mode);
  if (!mode) return std::unexpected(mode.error());
  if (!mode->is_string()) return std::unexpected("the mode is not a string");
  out.mode = mode->get<std::string>();
  if (row.frame) {
    auto frame_value = json::parse_strict(*row.frame);
    if (!frame_value) return std::unexpected(frame_value.error());
    auto frame = read_frame_recovery(*frame_value);
    if (!frame) return std::unexpected(frame.error());
    out.frame = std::move(*frame);
  }
  return out;
}

}  // namespace

std::uint64_t next_generation(std::int64_t clock_micros) {
  // Clamped before the cast: a negative reading would become a huge unsigned value that later
  // generations would have to exceed.
  const auto clock = static_cast<std::uint64_t>(std::max<std::int64_t>(clock_micros, 0));
  std::lock_guard lock(generation_mutex);
  // After 500, a clock at 500 or 300 gives 501 and a clock at 900 gives 900. Starting from the
  // clock and not from 1 lets a restarted process outrank rows stored earlier.
  last_generation = std::max(last_generation + 1, clock);
  return last_generation;
}

RecoveryWriter new_recovery_writer(db::Connection conn, std::int64_t draft_id,
                                   std::int64_t chapter_id, runtime::WallClock clock) {
  const auto generation = next_generation(clock.micros());
  return {std::move(conn), draft_id, chapter_id, generation, false, std::move(clock)};
}

std::expected<RecoveryWriter, AppError> open_recovery_writer(const work::OpenBook& book,
                                                             std::int64_t draft_id,
                                                             std::int64_t chapter_id,
                                                             runtime::WallClock clock) {
  // The same choice as work::draft_connection: the current draft's file for
  // the current draft, the main file for every other.
  const auto& file = draft_id == book.draft_id ? book.draft_file : book.path;
  auto conn = work::open_work_connection(file);
  if (!conn) return std::unexpected(std::move(conn.error()));
  // Lets a save wait this long for another connection's write lock before it fails as busy.
  conn->set_busy_timeout(kRecoveryBusyTimeoutMs);
  return new_recovery_writer(std::move(*conn), draft_id, chapter_id, std::move(clock));
}

std::expected<void, AppError> save_continue_recovery(RecoveryWriter& writer,
                                                     const Recovery& recovery) {
  // Counts as success and leaves `inserted` as it is; a row this run saved earlier stays.
  if (too_short(recovery.text)) return {};
  if (writer.inserted)
    return update_continue_recovery(writer.conn, writer.chapter_id, recovery, writer.clock);
  const auto guard = json::compact_text(guard::guard_json(recovery.guard));
  const auto receipt = json::compact_text(stored_receipt_json(recovery.receipt, recovery.target));
  const auto mode = json::compact_text(json::OrderedJson(recovery.mode));
  std::optional<std::string> frame;
  if (recovery.frame) frame = json::compact_text(frame_recovery_json(*recovery.frame));

  auto tx = db::Transaction::begin(writer.conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // Selecting from live_chapters means that a chapter not live in this draft inserts nothing. On
  // conflict the last WHERE decides: with 500 stored, a first save from generation 400 changes
  // nothing, one from 500 or 600 takes the row. The SELECT's own WHERE also keeps SQLite from
  // reading ON CONFLICT as a join condition.
  static const std::string insert =
      "INSERT INTO ai_continue_recoveries (draft_id, chapter_id, text, guard_json, "
      "receipt_json, mode, request_id, generation, updated_at, frame_json) "
      "SELECT draft_id, id, ?3, ?4, ?5, ?6, ?7, ?8, " +
      updated_at("?9") +
      ", ?10 FROM live_chapters WHERE draft_id = ?1 AND id = ?2 "
      "ON CONFLICT(draft_id, chapter_id) DO UPDATE SET text = excluded.text, "
      "guard_json = excluded.guard_json, receipt_json = excluded.receipt_json, "
      "mode = excluded.mode, request_id = excluded.request_id, "
      "generation = excluded.generation, updated_at = excluded.updated_at, "
      "frame_json = excluded.frame_json "
      "WHERE excluded.generation >= ai_continue_recoveries.generation";
  auto put =
      db::execute(writer.conn, insert, writer.draft_id, writer.chapter_id, recovery.text, guard,
                  receipt, mode, recovery.request_id, static_cast<std::int64_t>(writer.generation),
                  writer.clock.millis(), frame);
  if (!put) return std::unexpected(std::move(put.error()));
  if (auto done = tx->commit(); !done) return std::unexpected(std::move(done.error()));
  // Set after the commit, so that a failed first save is tried as an insert again next time.
  writer.inserted = true;
  return {};
}

std::expected<void, AppError> update_continue_recovery(db::Connection& conn,
                                                       std::int64_t chapter_id,
                                                       const Recovery& recovery,
                                                       const runtime::WallClock& clock) {
  // Not reached from save_continue_recovery, which returns on a short text before it calls here.
  if (too_short(recovery.text))
    return delete_continue_recovery(conn, chapter_id, recovery.request_id);
  const auto guard = json::compact_text(guard::guard_json(recovery.guard));
  const auto receipt = json::compact_text(stored_receipt_json(recovery.receipt, recovery.target));
  // Mode, frame and generation keep the values of the insert, so a change to them in `recovery` is
  // not stored here.
  static const std::string update =
      "UPDATE ai_continue_recoveries SET text = ?3, guard_json = ?4, receipt_json = ?5, "
      "updated_at = " +
      updated_at("?6") + " WHERE chapter_id = ?1 AND request_id = ?2";
  auto put = db::execute(conn, update, chapter_id, recovery.request_id, recovery.text, guard,
                         receipt, clock.millis());
  if (!put) return std::unexpected(std::move(put.error()));
  return {};
}

std::expected<void, AppError> delete_continue_recovery(db::Connection& conn,
                                                       std::int64_t chapter_id,
                                                       std::string_view request_id) {
  auto gone = db::execute(conn,
                          "DELETE FROM ai_continue_recoveries WHERE chapter_id = ?1 AND "
                          "request_id = ?2",
                          chapter_id, request_id);
  if (!gone) return std::unexpected(std::move(gone.error()));
  return {};
}

std::expected<std::optional<Recovery>, AppError> read_continue_recovery(db::Connection& conn,
                                                                        std::int64_t chapter_id) {
  // The join needs chapter and draft to agree, so a row of a chapter that is no longer live in
  // that draft reads as none.
  auto row = db::query_one(
      conn,
      "SELECT r.request_id, r.text, r.guard_json, r.receipt_json, r.mode, r.frame_json "
      "FROM ai_continue_recoveries r JOIN live_chapters c ON c.id = r.chapter_id AND "
      "c.draft_id = r.draft_id WHERE c.id = ?1",
      [](const db::Statement& st) {
        return StoredRow{st.text(0), st.text(1), st.text(2),
                         st.text(3), st.text(4), st.optional_text(5)};
      },
      chapter_id);
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<Recovery>{};
  auto recovery = read_row(std::move(**row));
  if (!recovery) return std::unexpected(AppError::ai(std::string(kUnreadableRecovery)));
  return std::optional<Recovery>(std::move(*recovery));
}

}  // namespace quillstead::context
