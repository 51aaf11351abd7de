/*
 * Builds a mark from the connection's serial, the file's data version and one log or count
 * position per table, in the order given, so only marks taken for the same table list compare. The
 * other two functions ask SQLite for the transaction state of the main database.
 */
#include "db/read_mark.h"

namespace quillstead::db {

std::optional<ReadMark> read_mark(Connection& conn, std::span<const MarkedTable> tables) {
  for (const auto& t : tables) {
    if (t.columns)
      conn.log_row_ids(t.table, *t.columns);
    else
      conn.count_row_changes(t.table);
  }
  ReadMark mark;
  mark.reserve(tables.size() + 2);
  mark.push_back(static_cast<std::int64_t>(conn.change_mark().connection));
  // Read after the logs start: it brings the file's data version up to date.
  auto version = query_int64(conn, "PRAGMA data_version");
  // Serials start at 1, so a 0 here means that change_mark could not read the data version.
  if (mark.front() == 0 || !version || !*version) return std::nullopt;
  mark.push_back(**version);
  for (const auto& t : tables) {
    const auto at =
        t.columns ? conn.row_ids_logged(t.table, *t.columns) : conn.row_changes_counted(t.table);
    if (!at) return std::nullopt;
    mark.push_back(static_cast<std::int64_t>(*at));
  }
  return mark;
}

bool writing(Connection& conn) {
  return conn.raw() && sqlite3_txn_state(conn.raw(), "main") == SQLITE_TXN_WRITE;
}

bool reading_snapshot(Connection& conn) {
  return conn.raw() && sqlite3_txn_state(conn.raw(), "main") == SQLITE_TXN_READ;
}

}  // namespace quillstead::db
