#include "foreshadow/registry_base.h"

#include <atomic>
#include <string>

namespace quillstead::foreshadow {

namespace {
std::atomic<std::uint64_t> counter{1};
}  // namespace

std::uint64_t take_foreshadow_counter() { return counter.fetch_add(1, std::memory_order_relaxed); }

AppError text_error(std::string_view text) { return AppError::ai(std::string(text)); }

std::expected<void, AppError> run_in_transaction(
    db::Connection& conn, const std::function<std::expected<void, AppError>()>& body) {
  if (conn.in_transaction()) return body();
  // Immediate: a step reads before it writes, and another connection of the
  // file may commit in between.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  if (auto done = body(); !done) return done;  // the transaction rolls back as it goes
  return tx->commit();
}

}  // namespace quillstead::foreshadow
