/*
 * Reads the dirty flag, a meta row that counts by its presence alone, and clears it after
 * recomputing the changes for the whole book. One refresh commits its own transaction, the other
 * leaves that to its caller.
 */
#include "results/changes/stale_changes.h"

#include "results/changes/collection.h"

namespace quillstead::ai::results {

std::expected<bool, AppError> ai_changes_dirty(db::Connection& conn) {
  auto set =
      db::query_int64(conn, "SELECT EXISTS(SELECT 1 FROM meta WHERE key = 'ai_changes_dirty')");
  if (!set) return std::unexpected(std::move(set.error()));
  return set->value_or(0) == 1;
}

std::expected<void, AppError> refresh_ai_changes(db::Connection& conn) {
  // Read first, so the write lock is held only for the writing.
  auto collected = read_ai_changes(conn, std::nullopt);
  if (!collected) return std::unexpected(std::move(collected.error()));
  // The book must not change between the read above and this point, or outdated changes would be
  // stored and the flag cleared over them.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  if (auto r = store_collected_changes(conn, *collected); !r) return r;
  if (auto r = db::execute(conn, "DELETE FROM meta WHERE key = 'ai_changes_dirty'"); !r) return r;
  return tx->commit();
}

std::expected<void, AppError> refresh_ai_changes_in(db::Connection& conn) {
  if (auto r = collect_ai_changes(conn, std::nullopt); !r) return r;
  if (auto r = db::execute(conn, "DELETE FROM meta WHERE key = 'ai_changes_dirty'"); !r) return r;
  return {};
}

}  // namespace quillstead::ai::results
