// A thin RAII layer over SQLite: connections, prepared statements, a
// per-connection cache of statements, a transaction guard that rolls back
// unless committed, and row helpers that keep each query to a line or two.
// Failures come back as the application's Database error, which carries
// the result codes and SQLite's message, or the program's own text in its
// place (failure_text).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error/app_error.h"

namespace quillstead::db {

template <class T>
using Result = std::expected<T, AppError>;

// What the author reads for a failure of SQLite: the program's own words for
// the failures an author can act on (a damaged, read-only, unopenable or
// full disk's file), SQLite's message for the rest.
std::string failure_text(int extended_code, std::string_view sqlite_message);
// The Database error of a bare result code, with no connection to ask.
AppError error_of_code(int rc);

// How long a connection waits for another connection's lock before a
// statement fails as busy. Settable so tests of a locked file need not wait.
inline constexpr int kDefaultBusyTimeoutMs = 5000;
int default_busy_timeout_ms();
// Applies to connections opened from now on; returns the previous value.
int set_default_busy_timeout_ms(int milliseconds);

class Statement;
struct StatementCache;

// A row change in a watched table, as SQLite tells it before making it.
struct RowChange {
  std::size_t table = 0;       // index in the watched list
  int op = 0;                  // SQLITE_INSERT, SQLITE_UPDATE or SQLITE_DELETE
  std::int64_t old_rowid = 0;  // of an update or a delete
  std::int64_t new_rowid = 0;  // of an insert or an update
};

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

  // Opens with exactly the given mode; ReadOnly and ReadWrite never create a
  // file. The busy timeout starts at default_busy_timeout_ms().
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
  // Starts listing the rows this connection changes in `tables` of its main
  // file, rolled back or not, for a reader that keeps something built from
  // them and would rather bring it up to date than build it again. Calling it
  // again with the same tables keeps the list going; other tables start a new
  // one. Other connections' commits are not listed: they move the file's
  // "PRAGMA data_version".
  void watch_rows(std::initializer_list<std::string_view> tables);
  // How many changes the watch has listed: a place in its list.
  std::uint64_t rows_watched() const;
  // The changes listed after place `from`, in order; none when no watch is on
  // or the list, which is bounded, has let some of them go.
  std::optional<std::span<const RowChange>> row_changes_since(std::uint64_t from) const;
  // Counts, from now on and beside any row watch, the rows this connection
  // changes in `table` of its main file, rolled back or not: for a reader
  // that keeps a total over a table and only needs to know whether it moved.
  // Given `columns`, an update counts only when it changes one of them or
  // the rowid; without, every change counts. Counting a table again with
  // columns it lacks counts changes to those too from then on (none: every
  // change). Other connections' commits are not counted; "PRAGMA
  // data_version" tells them.
  void count_row_changes(std::string_view table,
                         std::initializer_list<std::string_view> columns = {});
  // The rows of `table` this connection changed since counting began; none
  // for a table not counted.
  std::optional<std::uint64_t> row_changes_counted(std::string_view table) const;
  // Lists, from now on and beside any watch or count, the rowids this
  // connection changes in `table` of its main file (an update listed only
  // when it changes one of `columns` or the rowid), rolled back or not: for
  // a reader that keeps something per row. Asking again with the same
  // columns keeps the list; other columns of the same table get a list of
  // their own, so each reader hears of the changes it asked for.
  void log_row_ids(std::string_view table, std::initializer_list<std::string_view> columns);
  // How many ids the log of `table` and `columns` has listed: a place in it;
  // none when no such log is kept.
  std::optional<std::uint64_t> row_ids_logged(
      std::string_view table, std::initializer_list<std::string_view> columns) const;
  // The ids listed after place `from`, in order; none when no such log is
  // kept or the list, which is bounded, has let some of them go.
  std::optional<std::span<const std::int64_t>> row_ids_since(
      std::string_view table, std::initializer_list<std::string_view> columns,
      std::uint64_t from) const;
  // Read-only connections of this connection's main file, kept open beside
  // it so that a pass reading on several at once pays neither the schema
  // load nor the file mapping of a fresh connection each time. A reader
  // sees the file as committed: only for a caller whose own transaction, if
  // any, has written nothing. take_reader hands out an idle one or opens
  // another (none for a file without a path, or when opening fails);
  // give_back_reader keeps it for the next caller unless it is in a
  // transaction or kMostKeptReaders are already idle. Safe from several
  // threads at once while this connection stays open; every kept reader
  // closes with it.
  static constexpr std::size_t kMostKeptReaders = 7;
  std::optional<Connection> take_reader();
  void give_back_reader(Connection reader);
  std::size_t readers_kept() const;
  void set_busy_timeout(int milliseconds);
  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  bool in_transaction() const;

  // Attaches the file at `path` as `schema` for reading only (a "file:" name
  // with mode=ro), and detaches it again should SQLite have opened it any
  // other way. `schema` is a fixed name of the program, never outside text.
  Result<void> attach_read_only(const std::filesystem::path& path, std::string_view schema);

  // The current error of the connection as a value.
  AppError last_error(int rc) const;
  void close();

 private:
  explicit Connection(sqlite3* db);
  void hook_rows();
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
  // Binds `text` without copying it: it must stay as it is until the
  // statement is run and given back.
  Statement& bind_static(int index, std::string_view text);
  Statement& bind_blob(int index, std::span<const unsigned char> bytes);
  Statement& bind(int index, std::span<const unsigned char> bytes) {
    return bind_blob(index, bytes);
  }
  // The vector that "qs_int_rows" appends to, see append_int_rows.
  Statement& bind_int_rows(int index, std::vector<std::int64_t>& out);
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
  // The text in place, valid until the next step() or reset(): for passes that
  // read many long texts and keep none.
  std::string_view text_view(int i) const;
  std::optional<std::string> optional_text(int i) const;
  std::optional<std::int64_t> optional_int64(int i) const;
  std::string column_name(int i) const;
  // Column `i` as T: std::int64_t, int, bool, double, std::string, or
  // std::optional of std::int64_t or std::string (none for NULL).
  template <class T>
  T get(int i) const;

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

// Why a transaction may begin without the write lock. Every other frame
// begins IMMEDIATE: a deferred read that later upgrades its lock fails as
// busy when another connection of the file writes in between.
enum class Deferred {
  ReadOnly,       // the frame only reads: one snapshot, and no write lock to take
  PrivateFile,    // no other connection knows the file yet
  SchemaUpgrade,  // the upgrade steps keep the transaction kind they were written for
};

// Rolls back on destruction unless committed.
class Transaction {
 public:
  // BEGIN IMMEDIATE.
  static Result<Transaction> begin(Connection& conn);
  // BEGIN DEFERRED, for the frames the reason names.
  static Result<Transaction> begin_deferred(Connection& conn, Deferred why);
  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Result<void> commit();
  void rollback();

 private:
  explicit Transaction(Connection* c) : conn_(c) {}
  Connection* conn_ = nullptr;
};

// A read-only snapshot for a step of many reads, so the file's lock is taken
// once rather than for each statement: none when the caller already holds a
// transaction. Rolls back when it goes.
Result<std::optional<Transaction>> read_snapshot(Connection& conn);

// Whether columns `a` and `b` of the current row hold the same value, as
// SQL's IS finds it with the binary collation: compared here, a text is
// loaded once however many others it is compared with.
bool same_value(const Statement& row, int a, int b);

// The name SQLite's fundamental type of `column` goes by in a damaged row's
// error text: "Integer", "Real", "Text", "Blob" or "Null".
std::string_view column_type_name(const Statement& row, int column);

// Row helpers. Each binds its trailing arguments to ?1, ?2, … and uses the
// connection's cached statement for `sql`, so `sql` should be a text fixed in
// the program; for a text built from data, prepare() it and use the forms
// that take a Statement.

namespace detail {
template <class T>
struct result_value {
  using type = T;
};
template <class T, class E>
struct result_value<std::expected<T, E>> {
  using type = T;
};
template <class T>
inline constexpr bool is_result_v = false;
template <class T, class E>
inline constexpr bool is_result_v<std::expected<T, E>> = true;

template <class... Args>
void bind_all(Statement& st, const Args&... args) {
  int i = 0;
  (st.bind(++i, args), ...);
}
}  // namespace detail

template <class T>
T Statement::get(int i) const {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return int64(i);
  } else if constexpr (std::is_same_v<T, int>) {
    return static_cast<int>(int64(i));
  } else if constexpr (std::is_same_v<T, bool>) {
    return int64(i) != 0;
  } else if constexpr (std::is_same_v<T, double>) {
    return real(i);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return text(i);
  } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
    return optional_int64(i);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return optional_text(i);
  } else {
    static_assert(sizeof(T) == 0, "no column reader for this type");
  }
}

// The connection's cached statement for `sql` with `args` bound.
template <class... Args>
Result<Statement> bound(Connection& conn, std::string_view sql, const Args&... args) {
  auto st = conn.cached(sql);
  if (st) detail::bind_all(*st, args...);
  return st;
}

// Binds `args` to ?1, ?2, … of `st` and runs it to the end.
template <class... Args>
Result<void> bind_and_run(Result<Statement> st, const Args&... args) {
  if (!st) return std::unexpected(std::move(st.error()));
  detail::bind_all(*st, args...);
  return st->run();
}

// Integer rows gathered inside SQLite rather than stepped out one by one:
// for walks of hundreds of thousands of small rows, where a step and a
// column call per value cost more than reading the rows. `sql` is an
// aggregate query "SELECT qs_int_rows(?1, a, b, …) FROM …"; each row's
// values a, b, … are appended to `out` in the order the query visits them,
// and `args` are bound to ?2, ?3, …
template <class... Args>
Result<void> append_int_rows(Connection& conn, std::string_view sql, std::vector<std::int64_t>& out,
                             const Args&... args) {
  auto st = conn.cached(sql);
  if (!st) return std::unexpected(std::move(st.error()));
  st->bind_int_rows(1, out);
  int i = 1;
  (st->bind(++i, args), ...);
  return st->run();
}

// Runs `sql` to the end, for statements without rows.
template <class... Args>
Result<void> execute(Connection& conn, std::string_view sql, const Args&... args) {
  return bind_and_run(conn.cached(sql), args...);
}

// Calls `fn(row)` for each row of `st`; `fn` returns nothing or a
// std::expected<void, AppError>, whose error stops the walk and comes back.
template <class Fn>
Result<void> for_each_row(Statement& st, Fn&& fn) {
  while (true) {
    auto row = st.step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
    using R = std::invoke_result_t<Fn&, const Statement&>;
    if constexpr (std::is_void_v<R>) {
      fn(static_cast<const Statement&>(st));
    } else {
      if (auto r = fn(static_cast<const Statement&>(st)); !r)
        return std::unexpected(std::move(r.error()));
    }
  }
}

template <class Fn, class... Args>
Result<void> for_each_row(Connection& conn, std::string_view sql, Fn&& fn, const Args&... args) {
  auto st = bound(conn, sql, args...);
  if (!st) return std::unexpected(std::move(st.error()));
  return for_each_row(*st, std::forward<Fn>(fn));
}

// The first row of `st` read by `read` (returning a value or a
// std::expected of one), or none when there is no row.
template <class Read>
auto query_one(Statement& st, Read&& read) -> Result<std::optional<
    typename detail::result_value<std::invoke_result_t<Read&, const Statement&>>::type>> {
  using R = std::invoke_result_t<Read&, const Statement&>;
  using V = typename detail::result_value<R>::type;
  auto row = st.step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<V>{};
  if constexpr (detail::is_result_v<R>) {
    auto v = read(static_cast<const Statement&>(st));
    if (!v) return std::unexpected(std::move(v.error()));
    return std::optional<V>(std::move(*v));
  } else {
    return std::optional<V>(read(static_cast<const Statement&>(st)));
  }
}

template <class Read, class... Args>
auto query_one(Connection& conn, std::string_view sql, Read&& read, const Args&... args)
    -> decltype(query_one(std::declval<Statement&>(), read)) {
  auto st = bound(conn, sql, args...);
  if (!st) return std::unexpected(std::move(st.error()));
  return query_one(*st, read);
}

// Every row of `sql`, each read by `read` (as for query_one).
template <class Read, class... Args>
auto query_all(Connection& conn, std::string_view sql, Read&& read, const Args&... args)
    -> Result<std::vector<
        typename detail::result_value<std::invoke_result_t<Read&, const Statement&>>::type>> {
  using R = std::invoke_result_t<Read&, const Statement&>;
  std::vector<typename detail::result_value<R>::type> out;
  auto walked = for_each_row(
      conn, sql,
      [&](const Statement& row) -> std::expected<void, AppError> {
        if constexpr (detail::is_result_v<R>) {
          auto v = read(row);
          if (!v) return std::unexpected(std::move(v.error()));
          out.push_back(std::move(*v));
        } else {
          out.push_back(read(row));
        }
        return {};
      },
      args...);
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

// The first column of the first row as T (see Statement::get), or none when
// there is no row.
template <class T, class... Args>
Result<std::optional<T>> query_value(Connection& conn, std::string_view sql, const Args&... args) {
  return query_one(
      conn, sql, [](const Statement& row) { return row.get<T>(0); }, args...);
}

// Whether `sql` yields a row.
template <class... Args>
Result<bool> exists(Connection& conn, std::string_view sql, const Args&... args) {
  auto st = bound(conn, sql, args...);
  if (!st) return std::unexpected(std::move(st.error()));
  return st->step();
}

// One value of the first row, or none when there is no row or it is NULL.
template <class T, class... Args>
Result<std::optional<T>> query_nullable(Connection& conn, std::string_view sql,
                                        const Args&... args) {
  auto v = query_value<std::optional<T>>(conn, sql, args...);
  if (!v) return std::unexpected(std::move(v.error()));
  return v->value_or(std::nullopt);
}
template <class... Args>
Result<std::optional<std::int64_t>> query_int64(Connection& conn, std::string_view sql,
                                                const Args&... args) {
  return query_nullable<std::int64_t>(conn, sql, args...);
}
template <class... Args>
Result<std::optional<std::string>> query_text(Connection& conn, std::string_view sql,
                                              const Args&... args) {
  return query_nullable<std::string>(conn, sql, args...);
}

}  // namespace quillstead::db
