// The Debian library is built with the pre-update hook; its declaration is
// behind this switch.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "db/sqlite.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "db/row_sink.h"

namespace quillstead::db {

// The rows a connection changes in the tables it watches.
struct RowWatch {
  static constexpr std::size_t kMostKept = 4096;
  std::vector<std::string> tables;
  std::vector<RowChange> kept;
  std::uint64_t kept_from = 0;  // the place of kept[0]
  bool on = false;
  // The tables only counted, each with its count.
  struct Counted {
    std::string table;
    std::vector<int> columns;        // of the updates that count; empty: all
    std::vector<std::string> names;  // of those columns
    std::uint64_t count = 0;
  };
  std::vector<Counted> counted;
  // The tables whose changed rowids are listed, each with its list.
  struct Logged {
    std::string table;
    std::vector<std::string> asked;  // the column names the log was asked for
    std::vector<int> columns;        // of the updates listed; empty: all
    std::vector<std::int64_t> ids;
    std::uint64_t ids_from = 0;  // the place of ids[0]
    void add(std::int64_t id) {
      if (ids.size() == kMostKept) {
        ids_from += ids.size();
        ids.clear();
      }
      ids.push_back(id);
    }
  };
  std::vector<Logged> logged;

  std::uint64_t told() const { return kept_from + kept.size(); }
  bool hooked() const { return on || !counted.empty() || !logged.empty(); }

  static bool same_value(sqlite3_value* a, sqlite3_value* b) {
    const int type = sqlite3_value_type(a);
    if (type != sqlite3_value_type(b)) return false;
    switch (type) {
      case SQLITE_NULL:
        return true;
      case SQLITE_INTEGER:
        return sqlite3_value_int64(a) == sqlite3_value_int64(b);
      case SQLITE_FLOAT:
        return sqlite3_value_double(a) == sqlite3_value_double(b);
      default: {
        const void* pa = sqlite3_value_blob(a);
        const int na = sqlite3_value_bytes(a);
        const void* pb = sqlite3_value_blob(b);
        const int nb = sqlite3_value_bytes(b);
        return na == nb && (na == 0 || std::memcmp(pa, pb, static_cast<std::size_t>(na)) == 0);
      }
    }
  }

  // Whether an update leaves every one of `columns` as it was.
  static bool keeps_columns(sqlite3* db, const std::vector<int>& columns) {
    for (const int i : columns) {
      sqlite3_value* was = nullptr;
      sqlite3_value* now = nullptr;
      if (sqlite3_preupdate_old(db, i, &was) != SQLITE_OK ||
          sqlite3_preupdate_new(db, i, &now) != SQLITE_OK || !was || !now || !same_value(was, now))
        return false;
    }
    return true;
  }

  static void on_change(void* self, sqlite3* db, int op, const char* db_name, const char* table,
                        sqlite3_int64 old_rowid, sqlite3_int64 new_rowid) {
    auto& watch = *static_cast<RowWatch*>(self);
    if (std::strcmp(db_name, "main") != 0) return;
    // Called for every row any statement changes: the first letter turns
    // most tables away before a whole name is compared.
    for (auto& c : watch.counted)
      if (c.table[0] == table[0] && c.table == table &&
          (op != SQLITE_UPDATE || c.columns.empty() || old_rowid != new_rowid ||
           !keeps_columns(db, c.columns)))
        ++c.count;
    for (auto& l : watch.logged)
      if (l.table[0] == table[0] && l.table == table &&
          (op != SQLITE_UPDATE || l.columns.empty() || old_rowid != new_rowid ||
           !keeps_columns(db, l.columns))) {
        if (op != SQLITE_INSERT) l.add(old_rowid);
        if (op != SQLITE_DELETE && (op != SQLITE_UPDATE || new_rowid != old_rowid))
          l.add(new_rowid);
      }
    if (!watch.on) return;
    for (std::size_t i = 0; i < watch.tables.size(); ++i) {
      const std::string& name = watch.tables[i];
      if (name.empty() || name[0] != table[0] || name != table) continue;
      if (watch.kept.size() == kMostKept) {
        watch.kept_from = watch.told();
        watch.kept.clear();
      }
      watch.kept.push_back({i, op, old_rowid, new_rowid});
      return;
    }
  }
};

// The read-only connections kept open beside a connection.
struct ReaderPool {
  std::mutex mutex;
  std::vector<Connection> idle;
  bool closed = false;
};

// Statements by SQL text. Shared with the statements it hands out, so that
// one coming back after its connection closed still finds where to go.
struct StatementCache {
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Far more than the program's fixed texts; only texts built from data get
  // near it.
  static constexpr std::size_t kMostTexts = 512;

  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> by_text;
  std::unordered_set<sqlite3_stmt*> out;      // handed out and not yet back
  std::unordered_set<sqlite3_stmt*> dropped;  // out, and finalized when they come back
  std::uint64_t prepares = 0;
  bool closed = false;
  const std::uint64_t serial = next_serial();
  RowWatch watch;
  ReaderPool readers;

  static std::uint64_t next_serial() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
  }

  // Statements still out are finalized when they come back.
  void close() {
    closed = true;
    for (const auto& [text, stmt] : by_text)
      if (!out.contains(stmt)) sqlite3_finalize(stmt);
    by_text.clear();
    dropped.clear();  // `closed` finalizes them when they come back
  }

  // A statement prepared without the pre-update hook may empty a table
  // without telling it row by row, so once the hook is on every statement
  // that writes is prepared again; one that only reads has nothing to tell.
  void drop_writers() {
    for (auto it = by_text.begin(); it != by_text.end();) {
      sqlite3_stmt* stmt = it->second;
      if (sqlite3_stmt_readonly(stmt)) {
        ++it;
        continue;
      }
      if (out.contains(stmt))
        dropped.insert(stmt);
      else
        sqlite3_finalize(stmt);
      it = by_text.erase(it);
    }
  }

  void give_back(sqlite3_stmt* stmt) {
    out.erase(stmt);
    if (closed || dropped.erase(stmt)) {
      sqlite3_finalize(stmt);
      return;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

namespace {
std::atomic<int> g_busy_timeout_ms{kDefaultBusyTimeoutMs};

constexpr std::string_view kRestoreHint =
    "可以用备份还原：在“设置”的“备份位置”找到这本书的备份，它能像书一样直接打开";

AppError error_of(sqlite3* db, int rc, const char* message = nullptr) {
  const int code = rc & 0xff;
  int extended = db ? sqlite3_extended_errcode(db) : rc;
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // The connection's message can be stale for codes it did not record.
  if (db && (sqlite3_errcode(db) & 0xff) != code) {
    msg = sqlite3_errstr(rc);
    extended = rc;
  }
  if (message) msg = message;
  return AppError::database(failure_text(extended, msg ? msg : "unknown error"), code, extended);
}
}  // namespace

std::string failure_text(int extended_code, std::string_view sqlite_message) {
  switch (extended_code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return "文件已损坏。" + std::string(kRestoreHint);
    case SQLITE_READONLY:
      return "文件是只读的，无法写入。请允许写入这个文件后再打开，或把它复制到可以写入的地方再打开";
    case SQLITE_FULL:
      return std::string(kDiskFullText);
    case SQLITE_CANTOPEN:
      return "打不开文件。请检查它所在的文件夹是否存在、能否读写";
    case SQLITE_IOERR:
      // Rolling back what a crash left needs the journal beside the book
      // removed, which a folder that takes no writes refuses.
      if (extended_code == SQLITE_IOERR_DELETE || extended_code == SQLITE_IOERR_DELETE_NOENT)
        return "文件所在的文件夹是只读的，无法写入。请允许写入这个文件夹后再打开，或把文件复制到"
               "可以写入的地方再打开";
      return "读写磁盘失败，文件可能已损坏。再试仍不行的话，" + std::string(kRestoreHint);
    default:
      return std::string(sqlite_message);
  }
}

AppError error_of_code(int rc) { return error_of(nullptr, rc); }

int default_busy_timeout_ms() { return g_busy_timeout_ms.load(); }
int set_default_busy_timeout_ms(int ms) { return g_busy_timeout_ms.exchange(ms); }

namespace {

constexpr char kIntRowsPointer[] = "quillstead-int-rows";

// qs_int_rows(rows, a, b, …): appends a, b, … to the vector bound as `rows`.
void int_rows_step(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* out = static_cast<std::vector<std::int64_t>*>(
      argc > 0 ? sqlite3_value_pointer(argv[0], kIntRowsPointer) : nullptr);
  if (!out) {
    sqlite3_result_error(ctx, "qs_int_rows needs its rows bound first", -1);
    return;
  }
  try {
    for (int i = 1; i < argc; ++i) out->push_back(sqlite3_value_int64(argv[i]));
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}

void int_rows_final(sqlite3_context* ctx) { sqlite3_result_null(ctx); }

thread_local RowSink* t_row_sink = nullptr;

void rows_step(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (!t_row_sink) {
    sqlite3_result_error(ctx, "qs_rows needs a sink taking its rows", -1);
    return;
  }
  try {
    if (!t_row_sink->take(RowValues(argv))) sqlite3_result_error(ctx, "qs_rows stopped", -1);
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}

// Direct only: no view, trigger or schema of a file can reach it.
void add_functions(sqlite3* db) {
  sqlite3_create_function_v2(db, "qs_int_rows", -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                             nullptr, int_rows_step, int_rows_final, nullptr);
  sqlite3_create_function_v2(db, "qs_rows", -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr,
                             rows_step, int_rows_final, nullptr);
}

}  // namespace

TakingRows::TakingRows(RowSink& sink) : previous_(std::exchange(t_row_sink, &sink)) {}
TakingRows::~TakingRows() { t_row_sink = previous_; }

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_shared<StatementCache>()) {
  add_functions(db_);
}

Result<Connection> Connection::open(const std::filesystem::path& path, Mode mode) {
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case Mode::ReadOnly:
      flags |= SQLITE_OPEN_READONLY;
      break;
    case Mode::ReadWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case Mode::ReadWriteCreate:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    AppError e = error_of(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(e));
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, default_busy_timeout_ms());
  return Connection(db);
}

Result<Connection> Connection::open_memory() {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    AppError e = error_of(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(e));
  }
  return Connection(db);
}

Connection::~Connection() { close(); }

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

void Connection::close() {
  // A statement still out may yet change rows after the watch is gone.
  if (db_ && cache_ && cache_->watch.hooked()) sqlite3_preupdate_hook(db_, nullptr, nullptr);
  if (cache_) {
    std::vector<Connection> readers;
    {
      std::lock_guard lock(cache_->readers.mutex);
      cache_->readers.closed = true;
      readers.swap(cache_->readers.idle);
    }
    readers.clear();
    cache_->close();
  }
  cache_.reset();
  // A statement still out keeps the handle alive until it is finalized.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

AppError Connection::last_error(int rc) const { return error_of(db_, rc); }

namespace {

// The path as the file part of a URI name: every byte but the unreserved
// ones and "/" percent-encoded, so that "?", "#" and "%" stay in the name.
std::string uri_file_name(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file:";
  for (const unsigned char c : path.native()) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
      continue;
    }
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out + "?mode=ro";
}

}  // namespace

Result<void> Connection::attach_read_only(const std::filesystem::path& path,
                                          std::string_view schema) {
  const std::string name(schema);
  auto st = prepare("ATTACH DATABASE ?1 AS " + name);
  if (!st) return std::unexpected(std::move(st.error()));
  if (auto r = st->bind(1, uri_file_name(path)).run(); !r) return r;
  if (sqlite3_db_readonly(db_, name.c_str()) == 1) return {};
  (void)exec("DETACH DATABASE " + name);
  return std::unexpected(AppError::database("attached file is not read-only"));
}

Result<void> Connection::exec(std::string_view sql) {
  if (cache_) ++cache_->prepares;  // at least one; a batch prepares each of its statements
  std::string text(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    AppError e = error_of(db_, rc, msg);
    sqlite3_free(msg);
    return std::unexpected(std::move(e));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  if (cache_) ++cache_->prepares;
  return Statement(stmt, db_);
}

Result<Statement> Connection::cached(std::string_view sql) {
  if (!cache_) return prepare(sql);  // no connection: prepare() reports it
  auto& cache = *cache_;
  sqlite3_stmt* stmt = nullptr;
  if (const auto it = cache.by_text.find(sql); it != cache.by_text.end()) {
    if (cache.out.contains(it->second)) return prepare(sql);
    stmt = it->second;
  } else {
    if (cache.by_text.size() >= StatementCache::kMostTexts) return prepare(sql);
    auto fresh = prepare(sql);
    if (!fresh) return fresh;
    stmt = std::exchange(fresh->stmt_, nullptr);
    cache.by_text.emplace(std::string(sql), stmt);
  }
  cache.out.insert(stmt);
  Statement lease(stmt, db_);
  lease.home_ = cache_;
  return lease;
}

std::uint64_t Connection::prepare_count() const { return cache_ ? cache_->prepares : 0; }

void Connection::watch_rows(std::initializer_list<std::string_view> tables) {
  if (!db_ || !cache_) return;
  auto& watch = cache_->watch;
  if (watch.on && std::ranges::equal(watch.tables, tables)) return;
  watch.tables.assign(tables.begin(), tables.end());
  // Places told before are of other tables and match nothing now.
  watch.kept_from = watch.told();
  watch.kept.clear();
  const bool hooked = watch.hooked();
  watch.on = true;
  if (!hooked) hook_rows();
}

void Connection::hook_rows() {
  sqlite3_preupdate_hook(db_, &RowWatch::on_change, &cache_->watch);
  cache_->drop_writers();
}

void Connection::count_row_changes(std::string_view table,
                                   std::initializer_list<std::string_view> columns) {
  if (!db_ || !cache_ || table.empty()) return;
  auto& watch = cache_->watch;
  const auto it = std::ranges::find(watch.counted, table, &RowWatch::Counted::table);
  const auto has = [&](std::string_view name) {
    return std::ranges::find(it->names, name) != it->names.end();
  };
  if (it != watch.counted.end() &&
      (it->columns.empty() || (columns.size() != 0 && std::ranges::all_of(columns, has))))
    return;  // counted as asked already
  // A column not found, or a table that cannot be read, leaves every change
  // counted.
  bool all = columns.size() == 0;
  std::vector<int> wanted;
  if (!all) {
    std::vector<std::pair<int, std::string>> known;
    if (auto info = cached("SELECT cid, name FROM pragma_table_info(?1, 'main')")) {
      info->bind(1, table);
      while (true) {
        auto row = info->step();
        if (!row || !*row) {
          all = !row;
          break;
        }
        known.emplace_back(static_cast<int>(info->int64(0)), info->text(1));
      }
    } else {
      all = true;
    }
    for (const auto name : columns) {
      const auto found = std::ranges::find(known, name, &std::pair<int, std::string>::second);
      if (found == known.end()) {
        all = true;
        break;
      }
      wanted.push_back(found->first);
    }
  }
  if (it != watch.counted.end()) {
    if (all) {
      it->columns.clear();
      it->names.clear();
      return;
    }
    for (std::size_t k = 0; k < wanted.size(); ++k)
      if (std::ranges::find(it->columns, wanted[k]) == it->columns.end()) {
        it->columns.push_back(wanted[k]);
        it->names.emplace_back(columns.begin()[k]);
      }
    return;
  }
  const bool hooked = watch.hooked();
  RowWatch::Counted fresh{std::string(table), {}, {}, 0};
  if (!all) {
    fresh.columns = std::move(wanted);
    fresh.names.assign(columns.begin(), columns.end());
  }
  watch.counted.push_back(std::move(fresh));
  if (!hooked) hook_rows();
}

namespace {

// The log of `table` asked for with exactly `columns`, in that order.
template <class Watch>
auto* find_log(Watch& watch, std::string_view table,
               std::initializer_list<std::string_view> columns) {
  const auto it = std::ranges::find_if(watch.logged, [&](const RowWatch::Logged& l) {
    return l.table == table && std::ranges::equal(l.asked, columns);
  });
  return it == watch.logged.end() ? nullptr : &*it;
}

}  // namespace

void Connection::log_row_ids(std::string_view table,
                             std::initializer_list<std::string_view> columns) {
  if (!db_ || !cache_ || table.empty()) return;
  auto& watch = cache_->watch;
  if (find_log(watch, table, columns)) return;
  // A column not found, or a table that cannot be read, lists every change.
  RowWatch::Logged fresh{std::string(table), {columns.begin(), columns.end()}, {}, {}, 0};
  auto info = cached("SELECT cid FROM pragma_table_info(?1, 'main') WHERE name = ?2");
  for (const auto name : columns) {
    if (!info) break;
    info->bind(1, table).bind(2, name);
    auto row = info->step();
    if (!row || !*row) {
      fresh.columns.clear();
      break;
    }
    fresh.columns.push_back(static_cast<int>(info->int64(0)));
    info->reset();
  }
  if (!info) fresh.columns.clear();
  const bool hooked = watch.hooked();
  watch.logged.push_back(std::move(fresh));
  if (!hooked) hook_rows();
}

std::optional<std::uint64_t> Connection::row_ids_logged(
    std::string_view table, std::initializer_list<std::string_view> columns) const {
  if (!cache_) return std::nullopt;
  const auto* l = find_log(cache_->watch, table, columns);
  if (!l) return std::nullopt;
  return l->ids_from + l->ids.size();
}

std::optional<std::span<const std::int64_t>> Connection::row_ids_since(
    std::string_view table, std::initializer_list<std::string_view> columns,
    std::uint64_t from) const {
  if (!cache_) return std::nullopt;
  const auto* l = find_log(cache_->watch, table, columns);
  if (!l || from < l->ids_from || from > l->ids_from + l->ids.size()) return std::nullopt;
  return std::span<const std::int64_t>(l->ids).subspan(from - l->ids_from);
}

std::optional<std::uint64_t> Connection::row_changes_counted(std::string_view table) const {
  if (!cache_) return std::nullopt;
  for (const auto& c : cache_->watch.counted)
    if (c.table == table) return c.count;
  return std::nullopt;
}

std::uint64_t Connection::rows_watched() const { return cache_ ? cache_->watch.told() : 0; }

std::optional<std::span<const RowChange>> Connection::row_changes_since(std::uint64_t from) const {
  if (!cache_ || !cache_->watch.on) return std::nullopt;
  const auto& watch = cache_->watch;
  if (from < watch.kept_from || from > watch.told()) return std::nullopt;
  return std::span<const RowChange>(watch.kept).subspan(from - watch.kept_from);
}

ChangeMark Connection::change_mark() const {
  ChangeMark mark;
  unsigned int version = 0;
  // Without the data version another connection's commit would go unseen,
  // so such a mark names no connection and matches nothing.
  if (!db_ || !cache_ ||
      sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
    return mark;
  mark.connection = cache_->serial;
  mark.changes = sqlite3_total_changes64(db_);
  mark.data_version = version;
  return mark;
}

std::optional<Connection> Connection::take_reader() {
  if (!db_ || !cache_) return std::nullopt;
  {
    std::lock_guard lock(cache_->readers.mutex);
    if (cache_->readers.closed) return std::nullopt;
    if (!cache_->readers.idle.empty()) {
      Connection reader = std::move(cache_->readers.idle.back());
      cache_->readers.idle.pop_back();
      return reader;
    }
  }
  const char* file = sqlite3_db_filename(db_, "main");
  if (!file || !*file) return std::nullopt;
  auto opened = open(file, Mode::ReadOnly);
  // Pages straight from the file's mapping: a reader has little cache of
  // its own to copy them into, and a kept one keeps the mapping warm.
  if (!opened || !opened->exec("PRAGMA mmap_size = 1073741824")) return std::nullopt;
  return std::move(*opened);
}

void Connection::give_back_reader(Connection reader) {
  if (!reader || reader.in_transaction() || !cache_) return;
  std::lock_guard lock(cache_->readers.mutex);
  if (cache_->readers.closed || cache_->readers.idle.size() >= kMostKeptReaders) return;
  cache_->readers.idle.push_back(std::move(reader));
}

std::size_t Connection::readers_kept() const {
  if (!cache_) return 0;
  std::lock_guard lock(cache_->readers.mutex);
  return cache_->readers.idle.size();
}

void Connection::set_busy_timeout(int ms) { sqlite3_busy_timeout(db_, ms); }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
bool Connection::in_transaction() const { return db_ && !sqlite3_get_autocommit(db_); }

Statement::~Statement() { release(); }

void Statement::release() {
  if (!stmt_) return;
  if (home_) {
    home_->give_back(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  home_.reset();
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
    bind_rc_ = other.bind_rc_;
    home_ = std::move(other.home_);
  }
  return *this;
}

namespace {
void keep_first_failure(int& kept, int rc) {
  if (kept == SQLITE_OK && rc != SQLITE_OK) kept = rc;
}

// A statement stepped since its last reset takes no binding: SQLite calls
// it a misuse. Such a binding begins the next run instead, so a statement
// can be bound and run again without reset(); the bindings not replaced stay,
// and a failed binding of the run before is forgotten.
template <class Bind>
void bind_next_run(sqlite3_stmt* stmt, int& kept, Bind&& bind) {
  int rc = bind();
  if (rc == SQLITE_MISUSE && stmt) {
    // The run's outcome was reported by its own step; rows not yet read
    // are given up.
    (void)sqlite3_reset(stmt);
    kept = SQLITE_OK;
    rc = bind();
  }
  keep_first_failure(kept, rc);
}
}  // namespace

Statement& Statement::bind(int index, std::int64_t value) {
  bind_next_run(stmt_, bind_rc_, [&] { return sqlite3_bind_int64(stmt_, index, value); });
  return *this;
}
Statement& Statement::bind(int index, double value) {
  bind_next_run(stmt_, bind_rc_, [&] { return sqlite3_bind_double(stmt_, index, value); });
  return *this;
}
Statement& Statement::bind(int index, std::string_view text) {
  bind_next_run(stmt_, bind_rc_, [&] {
    return sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
  });
  return *this;
}
Statement& Statement::bind_static(int index, std::string_view text) {
  bind_next_run(stmt_, bind_rc_, [&] {
    // A null pointer would bind NULL, not the empty text.
    return sqlite3_bind_text64(stmt_, index, text.data() ? text.data() : "", text.size(),
                               SQLITE_STATIC, SQLITE_UTF8);
  });
  return *this;
}
Statement& Statement::bind(int index, std::nullptr_t) {
  bind_next_run(stmt_, bind_rc_, [&] { return sqlite3_bind_null(stmt_, index); });
  return *this;
}
Statement& Statement::bind_int_rows(int index, std::vector<std::int64_t>& out) {
  bind_next_run(stmt_, bind_rc_,
                [&] { return sqlite3_bind_pointer(stmt_, index, &out, kIntRowsPointer, nullptr); });
  return *this;
}
Statement& Statement::bind_blob(int index, std::span<const unsigned char> bytes) {
  bind_next_run(stmt_, bind_rc_, [&] {
    return sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  });
  return *this;
}

Result<bool> Statement::step() {
  if (bind_rc_ != SQLITE_OK) return std::unexpected(error_of(db_, bind_rc_));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error_of(db_, rc));
}

Result<void> Statement::run() {
  while (true) {
    auto r = step();
    if (!r) return std::unexpected(r.error());
    if (!*r) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_rc_ = SQLITE_OK;
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
int Statement::column_type(int i) const { return sqlite3_column_type(stmt_, i); }
std::int64_t Statement::int64(int i) const { return sqlite3_column_int64(stmt_, i); }
double Statement::real(int i) const { return sqlite3_column_double(stmt_, i); }
std::string Statement::text(int i) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  int n = sqlite3_column_bytes(stmt_, i);
  return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}
std::string_view Statement::text_view(int i) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  int n = sqlite3_column_bytes(stmt_, i);
  return p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}
namespace {
// Exact, as SQL compares an integer with a real: through a double, an
// integer past 2^53 would equal its rounded neighbours.
bool integer_is_real(std::int64_t i, double r) {
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return false;
  const auto whole = static_cast<std::int64_t>(r);
  return static_cast<double>(whole) == r && whole == i;
}
}  // namespace

std::string_view column_type_name(const Statement& row, int column) {
  switch (row.column_type(column)) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

bool same_value(const Statement& row, int a, int b) {
  const int ta = row.column_type(a);
  const int tb = row.column_type(b);
  const bool numeric_a = ta == SQLITE_INTEGER || ta == SQLITE_FLOAT;
  const bool numeric_b = tb == SQLITE_INTEGER || tb == SQLITE_FLOAT;
  if (numeric_a && numeric_b) {
    if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER) return row.int64(a) == row.int64(b);
    if (ta == SQLITE_INTEGER) return integer_is_real(row.int64(a), row.real(b));
    if (tb == SQLITE_INTEGER) return integer_is_real(row.int64(b), row.real(a));
    return row.real(a) == row.real(b);
  }
  if (ta != tb) return false;
  if (ta == SQLITE_NULL) return true;
  return row.text_view(a) == row.text_view(b);
}

std::optional<std::string> Statement::optional_text(int i) const {
  if (is_null(i)) return std::nullopt;
  return text(i);
}
std::optional<std::int64_t> Statement::optional_int64(int i) const {
  if (is_null(i)) return std::nullopt;
  return int64(i);
}
std::string Statement::column_name(int i) const {
  const char* n = sqlite3_column_name(stmt_, i);
  return n ? n : "";
}

namespace {
// Transactions come and go with every save, so their statements are cached.
Result<void> run_cached(Connection& conn, std::string_view sql) {
  auto st = conn.cached(sql);
  if (!st) return std::unexpected(std::move(st.error()));
  return st->run();
}
}  // namespace

Result<Transaction> Transaction::begin(Connection& conn) {
  auto r = run_cached(conn, "BEGIN IMMEDIATE");
  if (!r) return std::unexpected(std::move(r.error()));
  return Transaction(&conn);
}

Result<Transaction> Transaction::begin_deferred(Connection& conn, Deferred /*why*/) {
  auto r = run_cached(conn, "BEGIN DEFERRED");
  if (!r) return std::unexpected(std::move(r.error()));
  return Transaction(&conn);
}

Transaction::~Transaction() { rollback(); }

Result<std::optional<Transaction>> read_snapshot(Connection& conn) {
  if (conn.in_transaction()) return std::optional<Transaction>();
  auto begun = Transaction::begin_deferred(conn, Deferred::ReadOnly);
  if (!begun) return std::unexpected(std::move(begun.error()));
  return std::optional<Transaction>(std::move(*begun));
}

Result<void> Transaction::commit() {
  if (!conn_) return {};
  auto r = run_cached(*conn_, "COMMIT");
  if (!r) return r;  // still open: the destructor rolls it back
  conn_ = nullptr;
  return {};
}

void Transaction::rollback() {
  if (conn_ && conn_->in_transaction()) (void)run_cached(*conn_, "ROLLBACK");
  conn_ = nullptr;
}

}  // namespace quillstead::db
