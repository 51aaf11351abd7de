// A thin RAII layer over SQLite: connections, prepared statements, a
// per-connection cache of statements and a transaction guard that rolls back
// unless committed. Failures come back as values carrying SQLite's own result
// code and message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "error/app_error.h"

namespace quillstead::db {

struct Error {
  int code = SQLITE_ERROR;  // primary result code
  int extended = SQLITE_ERROR;
  std::string message;

  AppError to_app_error() const { return AppError::database(message); }
};

template <class T>
using Result = std::expected<T, Error>;

class Statement;
struct StatementCache;

// Where a connection's file stands: equal marks of one connection mean that
// no row changed in between, through this connection (whose change count only
// grows, rolled back or not) or through any other (whose commits move the
// file's data version).
struct ChangeMark {
  std::uint64_t connection = 0;  // unique to the connection, never reused; 0: no mark
  std::int64_t changes = 0;
  std::uint32_t data_version = 0;
  friend bool operator==(const ChangeMark&, const ChangeMark&) = default;
};

class Connection {
 public:
  enum class Mode { ReadOnly, ReadWrite, ReadWriteCreate };

  // Opens with exactly the given mode; ReadOnly and ReadWrite never create a file.
  static Result<Connection> open(const std::filesystem::path& path, Mode mode);
  static Result<Connection> open_memory();

  Connection() = default;
  ~Connection();
  Connection(Connection&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  explicit operator bool() const { return db_ != nullptr; }
  sqlite3* raw() const { return db_; }

  // Runs a batch of statements, ignoring their rows.
  Result<void> exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // The connection's own prepared statement for `sql`, prepared on first use
  // and kept until the connection closes. The statement handed out is reset
  // and unbound when it goes out of scope, ready for the next caller. Meant
  // for SQL texts fixed in the program: a text built from data would fill the
  // cache, so past a bound such texts are prepared afresh each time. A text
  // whose statement is still in use is prepared afresh as well.
  Result<Statement> cached(std::string_view sql);
  // How many times this connection has prepared SQL since it was opened:
  // each prepare(), each cached() that had to prepare, and each exec().
  std::uint64_t prepare_count() const;
  ChangeMark change_mark() const;
  void set_busy_timeout(int milliseconds);
  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  bool in_transaction() const;

  // The current error of the connection as a value.
  Error last_error(int rc) const;
  void close();

 private:
  explicit Connection(sqlite3* db);
  sqlite3* db_ = nullptr;
  std::shared_ptr<StatementCache> cache_;
};

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)),
        db_(other.db_),
        bind_rc_(other.bind_rc_),
        home_(std::move(other.home_)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are 1-based, as in the SQL text (?1, ?2, …).
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  Statement& bind(int index, std::nullptr_t);
  Statement& bind_blob(int index, std::span<const unsigned char> bytes);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }

  // true: a row is ready; false: done. A binding failure surfaces here.
  Result<bool> step();
  // Steps to the end, for statements without rows.
  Result<void> run();
  void reset();

  int column_count() const;
  int column_type(int i) const;
  bool is_null(int i) const { return column_type(i) == SQLITE_NULL; }
  std::int64_t int64(int i) const;
  double real(int i) const;
  std::string text(int i) const;
  std::optional<std::string> optional_text(int i) const;
  std::optional<std::int64_t> optional_int64(int i) const;
  std::string column_name(int i) const;

 private:
  friend class Connection;
  Statement(sqlite3_stmt* s, sqlite3* db) : stmt_(s), db_(db) {}
  // Finalizes the statement, or hands a cached one back to its cache.
  void release();
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
  int bind_rc_ = SQLITE_OK;
  std::shared_ptr<StatementCache> home_;  // set for a statement of the cache
};

// Rolls back on destruction unless committed.
class Transaction {
 public:
  enum class Kind { Deferred, Immediate };
  static Result<Transaction> begin(Connection& conn, Kind kind);
  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Result<void> commit();
  void rollback();

 private:
  explicit Transaction(Connection* c) : conn_(c) {}
  Connection* conn_ = nullptr;
};

// Binds `args` to ?1, ?2, … of `st` and runs it to the end.
template <class... Args>
Result<void> bind_and_run(Result<Statement> st, Args&&... args) {
  if (!st) return std::unexpected(st.error());
  int i = 0;
  (st->bind(++i, std::forward<Args>(args)), ...);
  return st->run();
}

// Prepares `sql`, binds `args` to ?1, ?2, … and runs it to the end.
template <class... Args>
Result<void> execute(Connection& conn, std::string_view sql, Args&&... args) {
  return bind_and_run(conn.prepare(sql), std::forward<Args>(args)...);
}

// The same with the connection's cached statement for `sql`.
template <class... Args>
Result<void> execute_cached(Connection& conn, std::string_view sql, Args&&... args) {
  return bind_and_run(conn.cached(sql), std::forward<Args>(args)...);
}

// One value of the first row, or none when there is no row.
Result<std::optional<std::int64_t>> query_int64(Connection& conn, std::string_view sql);
Result<std::optional<std::string>> query_text(Connection& conn, std::string_view sql);

}  // namespace quillstead::db
