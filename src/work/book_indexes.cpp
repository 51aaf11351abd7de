/*
 * Brings a book file up to the index list in kBookIndexes: it collects the entries the file lacks,
 * then creates them in one transaction that commits after the last one succeeds.
 */
#include "work/book_indexes.h"

#include <string>
#include <vector>

namespace quillstead::work {

namespace {

std::expected<std::vector<const BookIndex*>, AppError> missing_indexes(db::Connection& conn) {
  std::vector<const BookIndex*> missing;
  for (const auto& index : kBookIndexes) {
    // Presence goes by name alone, so changing an entry's columns under the same name leaves
    // existing files with their old index.
    auto present = db::exists(
        conn, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1", index.name);
    if (!present) return std::unexpected(present.error());
    if (!*present) missing.push_back(&index);
  }
  return missing;
}

}  // namespace

std::expected<void, AppError> ensure_book_indexes(db::Connection& conn) {
  // Looked up first, so that opening a file that has them takes no write
  // lock and waits for no other writer.
  auto missing = missing_indexes(conn);
  if (!missing) return std::unexpected(missing.error());
  if (missing->empty()) return {};
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  for (const BookIndex* index : *missing) {
    // Another connection may have created the index since the lookup, hence IF NOT EXISTS.
    const std::string sql = "CREATE INDEX IF NOT EXISTS " + std::string(index->name) + " ON " +
                            std::string(index->table) + " (" + std::string(index->columns) + ")";
    if (auto r = conn.exec(sql); !r) return std::unexpected(r.error());
  }
  if (auto r = tx->commit(); !r) return std::unexpected(r.error());
  return {};
}

}  // namespace quillstead::work
