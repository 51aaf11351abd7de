#include "context/recovery_writer.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "work/connection.h"

namespace quillstead::context {

namespace {

std::mutex generation_mutex;
std::uint64_t last_generation = 0;

}  // namespace

std::uint64_t next_generation(std::int64_t clock_micros) {
  const auto clock = static_cast<std::uint64_t>(std::max<std::int64_t>(clock_micros, 0));
  std::lock_guard lock(generation_mutex);
  last_generation = std::max(last_generation + 1, clock);
  return last_generation;
}

std::int64_t system_clock_micros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

RecoveryWriter new_recovery_writer(db::Connection conn, std::int64_t draft_id,
                                   std::int64_t chapter_id) {
  return {std::move(conn), draft_id, chapter_id, next_generation(system_clock_micros()), false};
}

std::expected<RecoveryWriter, AppError> open_recovery_writer(const work::OpenBook& book,
                                                             std::int64_t draft_id,
                                                             std::int64_t chapter_id) {
  // The same choice as work::draft_connection: the current draft's file for
  // the current draft, the main file for every other.
  const auto& file = draft_id == book.draft_id ? book.draft_file : book.path;
  auto conn = work::open_work_connection(file);
  if (!conn) return std::unexpected(std::move(conn.error()));
  conn->set_busy_timeout(kRecoveryBusyTimeoutMs);
  return new_recovery_writer(std::move(*conn), draft_id, chapter_id);
}

std::expected<void, AppError> save_recovery(RecoveryWriter& writer, const RecoverySave& save) {
  auto tx = db::Transaction::begin(writer.conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  if (!writer.written) {
    auto put =
        db::execute(writer.conn,
                    "INSERT INTO ai_continue_recoveries (draft_id, chapter_id, text, guard_json, "
                    "receipt_json, mode, request_id, generation, updated_at, frame_json) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
                    "ON CONFLICT(draft_id, chapter_id) DO UPDATE SET text = excluded.text, "
                    "guard_json = excluded.guard_json, receipt_json = excluded.receipt_json, "
                    "mode = excluded.mode, request_id = excluded.request_id, "
                    "generation = excluded.generation, updated_at = excluded.updated_at, "
                    "frame_json = excluded.frame_json "
                    "WHERE excluded.generation >= ai_continue_recoveries.generation",
                    writer.draft_id, writer.chapter_id, save.text, save.guard_json,
                    save.receipt_json, save.mode, save.request_id,
                    static_cast<std::int64_t>(writer.generation), save.updated_at, save.frame_json);
    if (!put) return std::unexpected(std::move(put.error()));
  } else {
    auto put = db::execute(writer.conn,
                           "UPDATE ai_continue_recoveries SET text = ?1, guard_json = ?2, "
                           "receipt_json = ?3, updated_at = ?4, frame_json = ?5 "
                           "WHERE chapter_id = ?6 AND request_id = ?7",
                           save.text, save.guard_json, save.receipt_json, save.updated_at,
                           save.frame_json, writer.chapter_id, save.request_id);
    if (!put) return std::unexpected(std::move(put.error()));
  }
  if (auto done = tx->commit(); !done) return std::unexpected(std::move(done.error()));
  writer.written = true;
  return {};
}

}  // namespace quillstead::context
