/*
 * Opens the SQLite store of materials, brings its schema up to date and keeps the cost figures per
 * day. open_materials_db makes the folder and hands the file to migrate_materials_db; when that
 * reports damage, the file is renamed and the migration runs again on a new one. Then the spend
 * record beside the file may raise its day's row in ai_costs. The cost functions work on the
 * connection that MaterialsDb owns and take the day as a plain number, while store_error rewords
 * failures for the author.
 */
#include "materials/materials_db.h"

#include <chrono>
#include <ctime>
#include <limits>

#include "materials/spend_record.h"
#include "platform/files.h"
#include "runtime/wall_clock.h"

namespace quillstead::materials {

namespace fs = std::filesystem;

namespace {

// Entry i takes a file from version i to i+1, so the array needs kMaterialsVersion entries. A file
// past a step never runs it again: a schema change belongs in a new entry with a raised version,
// not in an old one. passages_fts keeps no copy of the text (content='passages'), so triggers
// carry inserts and deletes into its index; the delete hands over the old norm because FTS5 needs
// it to find the tokens to remove.
constexpr const char* kSteps[] = {
    R"(CREATE TABLE packs(id TEXT PRIMARY KEY, title TEXT NOT NULL, etag TEXT, sha256 TEXT, bytes INTEGER NOT NULL, installed_at INTEGER NOT NULL, checked_at INTEGER NOT NULL);
CREATE TABLE works(id INTEGER PRIMARY KEY, pack_id TEXT NOT NULL REFERENCES packs(id) ON DELETE CASCADE, title TEXT NOT NULL, source TEXT NOT NULL, url TEXT);
CREATE TABLE sections(id INTEGER PRIMARY KEY, work_id INTEGER NOT NULL REFERENCES works(id) ON DELETE CASCADE, key TEXT NOT NULL, title TEXT NOT NULL, UNIQUE(work_id,key));
CREATE TABLE passages(id INTEGER PRIMARY KEY AUTOINCREMENT, section_id INTEGER NOT NULL REFERENCES sections(id) ON DELETE CASCADE, ord INTEGER NOT NULL, text TEXT NOT NULL, norm TEXT NOT NULL, UNIQUE(section_id,ord));
CREATE VIRTUAL TABLE passages_fts USING fts5(norm, content='passages', content_rowid='id', tokenize='trigram');
CREATE TRIGGER passage_insert AFTER INSERT ON passages BEGIN INSERT INTO passages_fts(rowid,norm) VALUES(new.id,new.norm); END;
CREATE TRIGGER passage_delete AFTER DELETE ON passages BEGIN INSERT INTO passages_fts(passages_fts,rowid,norm) VALUES('delete',old.id,old.norm); END;)",
    R"(CREATE TABLE motifs_user(id TEXT PRIMARY KEY, data TEXT NOT NULL);
CREATE TABLE clues(id INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL UNIQUE, title TEXT NOT NULL, found_at INTEGER NOT NULL);
CREATE TABLE saved(id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, ref TEXT NOT NULL, quote TEXT NOT NULL, citation TEXT NOT NULL, checked_at INTEGER, created_at INTEGER NOT NULL, deleted_at INTEGER, UNIQUE(kind,ref));
CREATE TABLE links(work_id TEXT NOT NULL, target TEXT NOT NULL, label TEXT NOT NULL, saved_id INTEGER NOT NULL REFERENCES saved(id) ON DELETE CASCADE, PRIMARY KEY(work_id,target,saved_id));
CREATE TABLE web_days(day INTEGER PRIMARY KEY, used INTEGER NOT NULL DEFAULT 0, cost INTEGER NOT NULL DEFAULT 0);
CREATE TABLE web_history(id INTEGER PRIMARY KEY, provider TEXT NOT NULL, search_calls INTEGER NOT NULL, fetch_calls INTEGER NOT NULL, cost INTEGER NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE ai_costs(day INTEGER PRIMARY KEY, cost INTEGER NOT NULL);)",
    R"(CREATE TABLE chronicle_calendar(pack_id TEXT PRIMARY KEY REFERENCES packs(id) ON DELETE CASCADE, eras TEXT NOT NULL, periods TEXT NOT NULL);
CREATE TABLE chronicle_events(id TEXT PRIMARY KEY, pack_id TEXT NOT NULL REFERENCES packs(id) ON DELETE CASCADE, year INTEGER NOT NULL, data TEXT NOT NULL);
CREATE TABLE chronicle_candidates(id TEXT PRIMARY KEY, data TEXT NOT NULL, added_at INTEGER NOT NULL, selected INTEGER NOT NULL CHECK(selected IN (0,1)));
CREATE INDEX chronicle_events_year ON chronicle_events(year,id);)",
    R"(ALTER TABLE sections ADD COLUMN is_topic INTEGER NOT NULL DEFAULT 0 CHECK(is_topic IN (0,1));
CREATE INDEX sections_topics ON sections(work_id,id) WHERE is_topic=1;
CREATE TABLE frameworks(id INTEGER PRIMARY KEY AUTOINCREMENT, revision INTEGER NOT NULL, title TEXT NOT NULL, direction TEXT NOT NULL, source_kind TEXT NOT NULL, source_ref TEXT NOT NULL, source TEXT NOT NULL, era_from INTEGER, era_to INTEGER, sensitivity INTEGER NOT NULL, structure TEXT NOT NULL, truncated INTEGER NOT NULL, fiction_title TEXT NOT NULL DEFAULT '', deidentify TEXT NOT NULL DEFAULT '[]', extra TEXT NOT NULL DEFAULT '[]', created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE framework_nodes(id TEXT PRIMARY KEY, framework_id INTEGER NOT NULL REFERENCES frameworks(id) ON DELETE CASCADE, kind TEXT NOT NULL, ord INTEGER NOT NULL, role TEXT NOT NULL, tension INTEGER NOT NULL, title TEXT NOT NULL, ai_text TEXT NOT NULL, fiction_text TEXT NOT NULL, payload TEXT NOT NULL, hidden INTEGER NOT NULL);
CREATE TABLE framework_evidence(node_id TEXT NOT NULL REFERENCES framework_nodes(id) ON DELETE CASCADE, ord INTEGER NOT NULL, quote TEXT NOT NULL, citation TEXT NOT NULL, layer TEXT NOT NULL, field TEXT NOT NULL, checked_at INTEGER NOT NULL, PRIMARY KEY(node_id,ord));
CREATE TABLE framework_maps(framework_id INTEGER NOT NULL REFERENCES frameworks(id) ON DELETE CASCADE, ord INTEGER NOT NULL, kind TEXT NOT NULL, real TEXT NOT NULL, fiction TEXT NOT NULL, note TEXT NOT NULL, PRIMARY KEY(framework_id,ord));
CREATE INDEX framework_nodes_order ON framework_nodes(framework_id,ord);)",
};

// A failure of SQLite keeps its result code, so the caller can tell a
// damaged file from one of our own refusals.
std::expected<db::Connection, AppError> migrate_materials_db(const fs::path& path) {
  // A failure shows when SQLite cannot open the name either.
  (void)platform::reserve_private_file(path);
  auto conn = db::Connection::open(path, db::Connection::Mode::ReadWriteCreate);
  if (!conn) return std::unexpected(conn.error());
  // Opening does not yet read the file, so this is where a file that is not a database shows. The
  // argument 1 ends the check at the first problem found.
  auto check = db::query_text(*conn, "PRAGMA quick_check(1)");
  if (!check) return std::unexpected(check.error());
  // Damage comes back as a row of text, not as a failed query. It is given the code SQLITE_CORRUPT
  // here so that open_materials_db treats it like damage SQLite reports itself.
  if (check->value_or("") != "ok")
    return std::unexpected(AppError::database("", SQLITE_CORRUPT, SQLITE_CORRUPT));
  // SQLite keeps this setting per connection and ignores it inside a transaction, so it has to
  // come before the steps below. The ON DELETE CASCADE clauses depend on it.
  if (auto fk = conn->exec("PRAGMA foreign_keys=1"); !fk) return std::unexpected(fk.error());
  auto app_id = db::query_int64(*conn, "PRAGMA application_id");
  if (!app_id) return std::unexpected(app_id.error());
  auto version = db::query_int64(*conn, "PRAGMA user_version");
  if (!version) return std::unexpected(version.error());
  std::int64_t id = app_id->value_or(0), ver = version->value_or(0);
  // A higher version means a schema these steps do not know. The refusal has no SQLite damage
  // code, so the file stays where it is.
  if (ver < 0 || ver > kMaterialsVersion)
    return std::unexpected(AppError::materials("素材库由较新的版本创建，请先升级软件"));
  // Both numbers are 0 in a file SQLite has just created, but also in a database of another
  // program that never set them. Counting the objects tells the two apart: a single table is
  // enough to refuse the file, and nothing has been written to it by then.
  if (id == 0 && ver == 0) {
    auto objects =
        db::query_int64(*conn, "SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
    if (!objects) return std::unexpected(objects.error());
    if (objects->value_or(0) != 0)
      return std::unexpected(AppError::materials("这个文件不是现实素材库"));
  } else if (id != kMaterialsAppId) {
    return std::unexpected(AppError::materials("这个文件不是现实素材库"));
  }
  // A file at version 2 runs kSteps[2] and then kSteps[3]; one already at kMaterialsVersion skips
  // the loop.
  for (std::int64_t step = ver + 1; step <= kMaterialsVersion; ++step) {
    // One transaction per step holds both the tables and the version number, so they are committed
    // together. If step 4 fails, the file still counts as version 3 and the next opening starts
    // again at step 4.
    auto tx = db::Transaction::begin_deferred(*conn, db::Deferred::SchemaUpgrade);
    if (!tx) return std::unexpected(tx.error());
    auto ran = conn->exec(kSteps[step - 1]);
    if (ran)
      ran = conn->exec("PRAGMA application_id=" + std::to_string(kMaterialsAppId) +
                       "; PRAGMA user_version=" + std::to_string(step));
    if (ran) ran = tx->commit();
    if (!ran) return std::unexpected(ran.error());
  }
  return std::move(*conn);
}

}  // namespace

std::expected<MaterialsDb, AppError> open_materials_db(const fs::path& folder) {
  if (auto made = platform::create_folders(folder); !made)
    return std::unexpected(AppError::io(made.error()));
  std::error_code ec;
  const fs::path path = folder / "materials.db";
  auto conn = migrate_materials_db(path);
  bool set_aside = false;
  fs::path aside;
  // Damage alone leads to a new file. A newer version, a foreign database or a failure such as a
  // full disk falls through to the return below with the file untouched.
  if (!conn && (conn.error().database_code() == SQLITE_CORRUPT ||
                conn.error().database_code() == SQLITE_NOTADB)) {
    // The time in the name keeps an earlier set-aside file from being replaced by this one.
    aside = folder / ("materials-" + std::to_string(runtime::wall_clock_ns()) + ".broken");
    fs::rename(path, aside, ec);
    // Without the rename a second attempt would meet the same damaged file, so the opening ends
    // here.
    if (ec) return std::unexpected(AppError::io(ec));
    set_aside = true;
    // The name is free now, so this attempt creates an empty file and runs every step.
    conn = migrate_materials_db(path);
  }
  if (!conn) return std::unexpected(conn.error());
  MaterialsDb store{path, std::move(*conn), set_aside, std::move(aside)};
  // Best effort: a file that refuses the write still opens for reading, and
  // the spend meter raises the row again before its next booking.
  if (auto record = read_spend_record(folder))
    store.spend_restored =
        raise_daily_ai_cost(store.conn, record->day, record->cost).value_or(false);
  return store;
}

std::optional<std::string> set_aside_notice(const MaterialsDb& db) {
  if (!db.set_aside) return std::nullopt;
  return "素材库文件已损坏，已另存为 " + db.set_aside_as.filename().string() + "，并新建了素材库" +
         (db.spend_restored ? "（AI 花费已按费用记录保留）" : "（今日 AI 花费从零记起）");
}

// Instants before 1970 count as 0, yet the local day can still be negative: at 0 with an offset of
// -5 hours, shifted is -18000 and the result is -1. With +8 hours, 57600 gives 86400 and so day 1.
std::int64_t local_day_number(std::int64_t unix_seconds) {
  std::int64_t secs = std::max<std::int64_t>(unix_seconds, 0);
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm local{};
  std::int64_t offset = 0;
  if (::localtime_r(&t, &local)) offset = local.tm_gmtoff;
  if (offset <= -26 * 3600 || offset >= 26 * 3600) offset = 0;
  std::int64_t shifted = secs + offset;
  // Division in C++ rounds toward zero, which would put -18000 into day 0. The negative branch
  // rounds down instead: (18000 + 86399) / 86400 is 1, negated -1.
  return shifted >= 0 ? shifted / 86400 : -((-shifted + 86399) / 86400);
}

// Adds the two tables in turn, so costs of 300 and 200 give 500. The clamp to 0 comes after the
// sum: -700 and 200 give 0, not 200.
db::Result<std::int64_t> spend_on_day(db::Connection& conn, std::int64_t day) {
  std::int64_t total = 0;
  for (const char* sql :
       {"SELECT used,cost FROM web_days WHERE day=?1", "SELECT cost FROM ai_costs WHERE day=?1"}) {
    // The cost is the last column of either text.
    auto row = db::query_one(
        conn, sql, [](const db::Statement& r) { return r.int64(r.column_count() - 1); }, day);
    if (!row) return std::unexpected(row.error());
    if (!*row) continue;
    std::int64_t cost = **row;
    // The builtin leaves a wrapped value in total on overflow, so it is replaced. A sum overflows
    // only when both parts have the same sign, so the sign of cost tells which end was passed.
    if (__builtin_add_overflow(total, cost, &total))
      total = cost > 0 ? std::numeric_limits<std::int64_t>::max()
                       : std::numeric_limits<std::int64_t>::min();
  }
  return std::max<std::int64_t>(total, 0);
}

db::Result<std::int64_t> ai_cost_on_day(db::Connection& conn, std::int64_t day) {
  auto cost = db::query_int64(conn, "SELECT cost FROM ai_costs WHERE day=?1", day);
  if (!cost) return std::unexpected(cost.error());
  return cost->value_or(0);
}

// The WHERE on the update lets the row only grow. With 500 stored, a total of 700 updates it and
// answers true; 700 again, or 600, matches no row to update and answers false.
db::Result<bool> raise_daily_ai_cost(db::Connection& conn, std::int64_t day, std::int64_t total) {
  if (total <= 0) return false;  // no row of nothing
  auto stmt = conn.cached(
      "INSERT INTO ai_costs(day,cost) VALUES(?1,?2) ON CONFLICT(day) DO UPDATE SET "
      "cost=excluded.cost WHERE cost<excluded.cost");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto ran = stmt->bind(1, day).bind(2, total).run(); !ran) return std::unexpected(ran.error());
  // Counts the rows of the latest statement on this connection, so no other write may come between
  // the run and this line.
  return conn.changes() > 0;
}

// Errors of other kinds pass unchanged, so a refusal already worded for the author, such as that
// of a newer version, does not get the prefix.
AppError store_error(AppError error) {
  if (error.kind() != AppError::Kind::Database && error.kind() != AppError::Kind::Io) return error;
  return AppError::materials("读写现实素材库时出错：" + error.data());
}

}  // namespace quillstead::materials
