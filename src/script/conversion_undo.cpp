/*
 * Keeps a record of a script conversion in the meta table and tells whether the conversion can
 * still be undone. The record holds a signature of the setting tables and a hash for each episode.
 * can_undo_conversion works both out again from the database and compares them. The signature
 * comes in two forms: one reads the tables whole, the other keeps each table's text between calls
 * and rereads what moved. Episodes are loaded from one query, and the functions that read its row
 * share its column numbers.
 */
#include "script/conversion_undo.h"

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <system_error>

#include "json/fields.h"
#include "script/episode_plan.h"
#include "script/script_line.h"
#include "text/hash.h"

namespace quillstead::script {
namespace {

using Json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// A record that does not fit gives an empty result without the reader's reason;
// load_conversion_undo reports its own message instead.
std::optional<ConversionUndo> read_undo_record(const Json& v) {
  using U = ConversionUndo;
  static const json::Field<GeneratedEpisode> kEpisode[] = {
      json::field<&GeneratedEpisode::id>("id"),
      json::field<&GeneratedEpisode::hash>("hash"),
  };
  static const json::Field<U> kFields[] = {
      json::optional_field<&U::tidied>("tidied"),
      json::field<&U::path>("path"),
      json::field<&U::signature>("signature"),
      json::field_with<&U::episodes>("episodes",
                                     [](const Json& e) {
                                       return json::read_records<GeneratedEpisode>(
                                           e, "struct GeneratedEpisode", kEpisode,
                                           {.closed = false});
                                     }),
      json::field<&U::synced>("synced"),
      json::field<&U::setting_changes>("setting_changes"),
      json::field<&U::new_people>("new_people"),
      json::field<&U::events>("events"),
  };
  auto record = json::read_record<U>(v, "struct ConversionUndo", kFields, {.closed = false});
  if (!record) return std::nullopt;
  return std::move(*record);
}

// Object form, or an array of the members in declared order.
const Json* member(const Json& v, std::size_t index, const char* key, std::size_t size) {
  // Returns null for a missing key as well as a wrong shape, so callers need one check. The
  // pointer leads into v and lives as long as v. For the part [7,"T",[0,5],"h"], index 2 is the
  // body [0,5], and index 1 of that is the end, 5.
  if (v.is_object()) return v.contains(key) ? &v[key] : nullptr;
  if (v.is_array() && v.size() == size) return &v[index];
  return nullptr;
}

// Checks each part in full before anything is taken from it, so the get calls in
// read_stored_columns meet no missing member or wrong type. An empty array passes.
bool valid_source_parts(const Json& v) {
  if (!v.is_array()) return false;
  for (const auto& part : v) {
    const Json* id = member(part, 0, "id", 4);
    const Json* title = member(part, 1, "title", 4);
    const Json* body = member(part, 2, "body", 4);
    const Json* hash = member(part, 3, "hash", 4);
    if (!id || !title || !body || !hash || !id->is_number_integer() || !title->is_string() ||
        !hash->is_string()) {
      return false;
    }
    // The body needs no type check of its own: member() gives null for anything but an object or a
    // two-element array.
    const Json* start = member(*body, 0, "start", 2);
    const Json* end = member(*body, 1, "end", 2);
    if (!start || !end || !start->is_number_integer() || !end->is_number_integer()) return false;
  }
  return true;
}

bool valid_detached_source(const Json& v) {
  const Json* work = member(v, 0, "workTitle", 2);
  const Json* title = member(v, 1, "title", 2);
  return work && title && work->is_string() && title->is_string();
}

// A query that yields no text counts as an empty string, not as an error.
std::expected<std::string, AppError> one_text(db::Connection& conn, const std::string& sql) {
  auto text = db::query_text(conn, sql);
  if (!text) return std::unexpected(text.error());
  return text->value_or("");
}

}  // namespace

// ordered_json keeps the keys in the order they are set here, so equal records give equal text.
std::string conversion_undo_json(const ConversionUndo& r) {
  ordered_json v;
  v["tidied"] = r.tidied;
  v["path"] = r.path;
  v["signature"] = r.signature ? ordered_json(*r.signature) : ordered_json(nullptr);
  v["episodes"] = ordered_json::array();
  for (const auto& e : r.episodes) v["episodes"].push_back({{"id", e.id}, {"hash", e.hash}});
  v["synced"] = r.synced;
  v["setting_changes"] = r.setting_changes;
  v["new_people"] = r.new_people;
  v["events"] = r.events;
  // dump throws on a string that is not valid UTF-8; save_conversion_undo catches that and returns
  // an error.
  return v.dump();
}

std::expected<std::optional<ConversionUndo>, AppError> load_conversion_undo(db::Connection& conn) {
  auto stored = db::query_value<std::string>(
      conn, "SELECT value FROM meta WHERE key = 'script_conversion_undo'");
  if (!stored) return std::unexpected(stored.error());
  // Nothing stored is a normal outcome, apart from a record that cannot be read, which is an
  // error.
  if (!*stored) return std::nullopt;
  auto value = json::parse_strict(**stored);
  if (!value) return std::unexpected(AppError::script("无法读取小说设定"));
  auto record = read_undo_record(*value);
  if (!record) return std::unexpected(AppError::script("无法读取小说设定"));
  return record;
}

std::expected<void, AppError> save_conversion_undo(const ConversionUndo& record,
                                                   db::Connection& conn) {
  std::string text;
  try {
    text = conversion_undo_json(record);
  } catch (const std::exception&) {
    return std::unexpected(AppError::script("无法保存小说设定"));
  }
  // The key is fixed, so the table holds one undo record and a new one replaces it.
  auto stmt = db::bound(
      conn, "INSERT INTO meta VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto r = stmt->bind(1, "script_conversion_undo").bind(2, text).run(); !r) {
    return std::unexpected(r.error());
  }
  return {};
}

// cid gives the columns in the table's own order. The signature texts depend on that order, for
// the values in a row as well as for sorting.
std::expected<std::vector<std::string>, AppError> table_columns(db::Connection& conn,
                                                                const std::string& table,
                                                                std::string_view schema) {
  std::vector<std::string> names;
  if (auto walked = db::for_each_row(
          conn, "SELECT name FROM pragma_table_info(?1, ?2) ORDER BY cid",
          [&](const db::Statement& row) { names.push_back(row.text(0)); }, table, schema);
      !walked)
    return std::unexpected(walked.error());
  return names;
}

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    out += c;
    // A quote inside the name is doubled, as SQL asks: a"b becomes "a""b".
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// The order is part of the signature, since the table texts are joined in it, and kept.tables is
// indexed by it. Adding, removing or moving a name changes the signature, and stored records then
// no longer match.
const std::vector<std::string>& setting_tables() {
  static const std::vector<std::string> kTables = {"entities",
                                                   "script_plans",
                                                   "script_plan_episodes",
                                                   "entity_aliases",
                                                   "entity_excludes",
                                                   "entity_fields",
                                                   "entity_links",
                                                   "relation_note_affinities",
                                                   "setting_plans",
                                                   "relation_edits",
                                                   "relation_plans",
                                                   "story_weave",
                                                   "story_weave_plans",
                                                   "chapter_weave_anchors"};
  return kTables;
}

namespace {

std::expected<std::string, AppError> signature_columns(db::Connection& conn,
                                                       const std::string& table, bool legacy) {
  auto columns = table_columns(conn, table);
  if (!columns) return std::unexpected(columns.error());
  std::string joined;
  for (const auto& c : *columns) {
    // The legacy signature is built as if this column did not exist.
    if (legacy && c == "biography_json") continue;
    if (!joined.empty()) joined += ',';
    joined += quote_identifier(c);
  }
  return joined;
}

// Sorting by all the columns makes the text depend on what the rows hold and not on the order in
// which the database returns them.
std::expected<std::string, AppError> signature_text(db::Connection& conn, const std::string& table,
                                                    const std::string& joined) {
  return one_text(conn, "SELECT json_group_array(row) FROM (SELECT json_array(" + joined +
                            ") AS row FROM main." + quote_identifier(table) + " ORDER BY " +
                            joined + ")");
}

// Takes in just the meta rows matched here. The undo record lives in the same table under another
// key, so saving it does not change the signature it holds.
std::expected<std::string, AppError> signed_meta(db::Connection& conn) {
  return one_text(conn,
                  "SELECT json_group_array(row) FROM (SELECT json_array(key,value) AS row FROM "
                  "meta WHERE key = 'dirad_copy' OR key GLOB 'script_telling_removed:*' ORDER BY "
                  "key)");
}

}  // namespace

// Reads every table it covers in full on each call and keeps nothing. The legacy form leaves out
// two tables here and one column in signature_columns.
std::expected<std::string, AppError> setting_tables_signature(db::Connection& conn, bool legacy) {
  std::string all;
  for (const auto& table : setting_tables()) {
    if (legacy && (table == "script_plans" || table == "script_plan_episodes")) continue;
    auto joined = signature_columns(conn, table, legacy);
    if (!joined) return std::unexpected(joined.error());
    auto text = signature_text(conn, table, *joined);
    if (!text) return std::unexpected(text.error());
    all += *text;
  }
  auto meta = signed_meta(conn);
  if (!meta) return std::unexpected(meta.error());
  all += *meta;
  return text::text_fingerprint(all);
}

namespace {

// A table kept row by row: each row as the signature's text quotes it, with
// whether its first column is its rowid. Only then do its rows sort by rowid.
std::string row_pieces_sql(const std::string& table, const KeptSettingTexts::Table& entry,
                           bool one) {
  // The concatenation drops the JSON subtype: the row is quoted as text.
  return "SELECT rowid, json_quote(json_array(" + entry.columns + ") || ''), rowid IS " +
         entry.first + " FROM main." + quote_identifier(table) + (one ? " WHERE rowid = ?1" : "");
}

// Reads rows into `entry.rows` (all of them, or those of `ids`); false when
// a row does not sort by its rowid.
std::expected<bool, AppError> read_row_pieces(db::Connection& conn, const std::string& table,
                                              KeptSettingTexts::Table& entry,
                                              std::optional<std::span<const std::int64_t>> ids) {
  bool by_rowid = true;
  const auto keep = [&](const db::Statement& row) {
    // The third column is 0 when the row's first column differs from its rowid. One such row is
    // enough to give up rowid order for the table.
    if (row.int64(2) == 0) by_rowid = false;
    entry.rows.insert_or_assign(row.int64(0), row.text(1));
  };
  if (!ids) {
    entry.rows.clear();
    if (auto r = db::for_each_row(conn, row_pieces_sql(table, entry, false), keep); !r)
      return std::unexpected(r.error());
    return by_rowid;
  }
  const std::string sql = row_pieces_sql(table, entry, true);
  for (const std::int64_t id : *ids) {
    // Erased before the read because a deleted row returns nothing, and its old piece would
    // otherwise stay in the text.
    entry.rows.erase(id);
    if (auto r = db::for_each_row(conn, sql, keep, id); !r) return std::unexpected(r.error());
  }
  return by_rowid;
}

// The table's text as json_group_array writes it over the rows in order.
std::string joined_pieces(const KeptSettingTexts::Table& entry) {
  // Two brackets, and a comma counted for each piece. Pieces of 3 and 4 bytes give 2 + 4 + 5 = 11
  // for the 10 bytes written, so the reserved space is enough. Without rows the result is [].
  std::size_t size = 2;
  for (const auto& [id, piece] : entry.rows) size += piece.size() + 1;
  std::string out;
  out.reserve(size);
  out += '[';
  for (const auto& [id, piece] : entry.rows) {
    // A size above 1 means a piece follows the bracket already, since a quoted piece is not empty.
    if (out.size() > 1) out += ',';
    out += piece;
  }
  out += ']';
  return out;
}

// Brings one table's kept text up to date; `fresh` reads it whole.
std::expected<void, AppError> refresh_table(db::Connection& conn, const std::string& table,
                                            KeptSettingTexts::Table& entry, bool fresh,
                                            std::uint64_t logged) {
  // The mark is the one the text was built at, so the kept text still holds.
  if (!fresh && entry.logged == logged) return {};
  std::optional<std::span<const std::int64_t>> moved;
  // Asked only for a table kept row by row. If no list comes back, the table is read whole further
  // down.
  if (!fresh && entry.by_row) moved = conn.row_ids_since(table, {}, entry.logged);
  // When fresh, moved is empty and read_row_pieces loads all the rows; otherwise it rereads the
  // listed ones.
  if (entry.by_row && (fresh || moved)) {
    auto by_rowid = read_row_pieces(conn, table, entry, moved);
    if (!by_rowid) return std::unexpected(by_rowid.error());
    if (*by_rowid) {
      entry.text = joined_pieces(entry);
      // Text and mark are set together once the read has worked. After a failure the old mark
      // stays, so the next call asks for the same changed rows again.
      entry.logged = logged;
      return {};
    }
  }
  // A table that does not sort by rowid, or whose changed rows are no longer listed.
  entry.by_row = false;
  // With by_row off and the pieces gone, each later change means a whole read, until kept_columns
  // sets the entry up again.
  entry.rows.clear();
  auto text = signature_text(conn, table, entry.columns);
  if (!text) return std::unexpected(text.error());
  entry.text = std::move(*text);
  entry.logged = logged;
  return {};
}

// The table's columns for the kept texts, and whether its first column is an
// integer primary key (checked row by row when read).
std::expected<void, AppError> kept_columns(db::Connection& conn, const std::string& table,
                                           KeptSettingTexts::Table& entry) {
  // Unlike signature_columns this has no legacy form, so all columns are joined.
  auto columns = table_columns(conn, table);
  if (!columns) return std::unexpected(columns.error());
  // A rowid alias has no index of its own (a descending key or a table
  // without rowid has one).
  auto pk = db::query_int64(conn,
                            "SELECT (SELECT count(*) FROM pragma_table_info(?1, 'main') WHERE pk > "
                            "0 AND (cid > 0 OR pk <> 1 OR upper(type) <> 'INTEGER')) + (SELECT "
                            "count(*) FROM pragma_index_list(?1, 'main') WHERE origin = 'pk')",
                            table);
  // The number counts reasons against rowid order. A first column declared INTEGER PRIMARY KEY
  // gives 0 + 0; a text key there gives 1 for its type and 1 for its index.
  if (!pk) return std::unexpected(pk.error());
  std::string joined;
  for (const auto& c : *columns) {
    if (!joined.empty()) joined += ',';
    joined += quote_identifier(c);
  }
  // A table with no primary key at all also counts 0 above, so a second query asks whether column
  // 0 is the key. A missing answer or a failed second query means not sortable, which costs speed
  // but not correctness, as the whole read works for such tables too.
  const bool sortable = !columns->empty() && pk->value_or(1) == 0 && [&] {
    auto first = db::query_int64(
        conn, "SELECT count(*) FROM pragma_table_info(?1, 'main') WHERE cid = 0 AND pk = 1", table);
    return first && first->value_or(0) == 1;
  }();
  // Drops the old pieces, text and mark along with the columns, since they were built for the
  // earlier layout.
  entry = {};
  entry.columns = std::move(joined);
  entry.first = columns->empty() ? std::string() : quote_identifier(columns->front());
  entry.by_row = sortable;
  return {};
}

}  // namespace

// Joins the table texts in the same order as the plain form without legacy, then the same meta
// text. The two fingerprints agree as long as joined_pieces writes what signature_text would, so a
// change to one needs the same change in the other.
std::expected<std::string, AppError> setting_tables_signature(db::Connection& conn,
                                                              KeptSettingTexts& kept) {
  const auto& tables = setting_tables();
  // Done before any table is read, so that later row changes can be asked for by table.
  for (const auto& table : tables) conn.log_row_ids(table, {});
  // Read before the mark: it brings the file's data version up to date.
  auto version = db::query_int64(conn, "PRAGMA data_version");
  if (!version) return std::unexpected(version.error());
  const db::ChangeMark mark = conn.change_mark();
  // Kept texts count only for the same connection and data version. SQLite moves data_version when
  // another connection commits, and those changes are not among the rows logged on this one.
  const bool same_file = mark.connection != 0 && version->has_value() &&
                         kept.connection == mark.connection && kept.data_version == **version;
  // The columns are read again only once the file's schema moved.
  auto schema = db::query_int64(conn, "PRAGMA schema_version");
  if (!schema) return std::unexpected(schema.error());
  const bool same_schema = same_file && schema->has_value() && kept.schema_version == **schema;
  // Clearing and then resizing leaves entries without columns, which the loop treats as fresh. If
  // the schema is the same, the resize changes nothing.
  if (!same_schema) kept.tables.clear();
  kept.tables.resize(tables.size());
  std::string all;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    KeptSettingTexts::Table& entry = kept.tables[i];
    // Empty columns mark an entry that has not been filled yet.
    const bool fresh = !same_schema || entry.columns.empty();
    if (fresh)
      if (auto r = kept_columns(conn, tables[i], entry); !r) return std::unexpected(r.error());
    // Without a logged mark there is nothing to compare, so the table is read in full even if its
    // columns are known.
    const auto logged = conn.row_ids_logged(tables[i], {});
    if (auto r = refresh_table(conn, tables[i], entry, fresh || !logged, logged.value_or(0)); !r)
      return std::unexpected(r.error());
    all += entry.text;
  }
  // The meta rows are few and have no kept text; they are read on each call.
  auto meta = signed_meta(conn);
  if (!meta) return std::unexpected(meta.error());
  all += *meta;
  // Storing connection 0 makes the next call start afresh, because same_file asks for a connection
  // other than 0.
  const bool keeps = mark.connection != 0 && version->has_value();
  kept.connection = keeps ? mark.connection : 0;
  // This is the version read before the tables, so a commit by another connection in between shows
  // up as a change next time.
  kept.data_version = version->value_or(0);
  kept.schema_version = keeps ? schema->value_or(-1) : -1;
  return text::text_fingerprint(all);
}

namespace {

// The functions below read the columns by number, so a new one belongs at the end: 2 is the text,
// 3 the line records, 5 the outline, 9 the source parts, 10 the detached source. The left joins
// let an episode without an adaptation or source row load too, with status 'ready' and an empty
// snapshot. Chapters of other kinds of draft are not found.
constexpr std::string_view kEpisodeQuery =
    "SELECT c.id, c.title, c.content, c.script_lines, COALESCE(a.status, 'ready'), "
    "a.outline_json,\n"
    "       COALESCE(a.source_snapshot, ''), a.source_start_offset, a.source_end_offset, "
    "s.source_parts,\n"
    "       a.detached_source, c.draft_id, COALESCE(a.fidelity, d.fidelity), "
    "a.chapter_id IS NOT NULL,\n"
    "       COALESCE(s.source_chapter_id, a.source_chapter_id)\n"
    "FROM live_chapters c JOIN drafts d ON d.id = c.draft_id\n"
    "LEFT JOIN script_adaptations a ON a.chapter_id = c.id\n"
    "LEFT JOIN script_sources s ON s.chapter_id = c.id\n"
    "WHERE c.id = ?1 AND d.kind = 'script'";

// The episode's row stepped onto; a missing one fails as load_script_episode says.
std::expected<db::Statement, AppError> episode_row(db::Connection& conn, std::int64_t chapter_id) {
  auto stmt = db::bound(conn, kEpisodeQuery, chapter_id);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(AppError::script("找不到这一集，它可能已被删除"));
  // The statement is handed on while it stands on its row. Text views taken from it hold until it
  // is stepped again or destroyed.
  return std::move(*stmt);
}

// The stored source, detached source and outline of the row, read in this
// order into `into`; the first that does not read fails. Without `into`
// they are only checked.
std::expected<void, AppError> read_stored_columns(const db::Statement& row, ScriptEpisode* into) {
  const auto unreadable = std::unexpected(AppError::script("无法读取这一集的剧本数据"));
  // A null column gives an empty value and is no fault; text that does not parse is. The callers
  // below rely on that difference.
  const auto stored = [&](int column) -> std::expected<std::optional<Json>, AppError> {
    if (row.is_null(column)) return std::nullopt;
    auto value = json::parse_strict(row.text_view(column));
    if (!value) return unreadable;
    return std::move(*value);
  };
  auto parts = stored(9);
  if (!parts) return std::unexpected(parts.error());
  if (*parts) {
    // Has to come before the copying, which uses the members without looking at them again.
    if (!valid_source_parts(**parts)) return unreadable;
    if (into)
      for (const auto& part : **parts) {
        const Json& body = *member(part, 2, "body", 4);
        into->source_parts.push_back({member(part, 0, "id", 4)->get<std::int64_t>(),
                                      member(part, 1, "title", 4)->get<std::string>(),
                                      member(body, 0, "start", 2)->get<std::int64_t>(),
                                      member(body, 1, "end", 2)->get<std::int64_t>(),
                                      member(part, 3, "hash", 4)->get<std::string>()});
      }
  }
  auto detached = stored(10);
  if (!detached) return std::unexpected(detached.error());
  if (*detached) {
    if (!valid_detached_source(**detached)) return unreadable;
    if (into)
      into->detached_source = std::pair{member(**detached, 0, "workTitle", 2)->get<std::string>(),
                                        member(**detached, 1, "title", 2)->get<std::string>()};
  }
  auto outline = stored(5);
  if (!outline) return std::unexpected(outline.error());
  if (*outline) {
    // Reading the outline is also its check, so it runs even when there is nowhere to store the
    // scenes.
    auto scenes = read_outline(**outline);
    if (!scenes) return unreadable;
    if (into) into->outline = std::move(*scenes);
  }
  return {};
}

// The row's line records, in step with its text.
std::vector<ScriptLine> stored_lines(std::string_view text,
                                     std::optional<std::string_view> records) {
  // Unlike the columns above, missing or unreadable records do not fail the episode: the sync then
  // starts from an empty list.
  std::vector<ScriptLine> lines;
  if (records)
    if (auto parsed = parse_script_lines(*records)) lines = std::move(*parsed);
  return sync_script_lines(text, std::move(lines));
}

std::optional<std::string_view> row_records(const db::Statement& row) {
  if (row.is_null(3)) return std::nullopt;
  return row.text_view(3);
}

}  // namespace

std::vector<Scene> stored_scenes(std::string_view text, std::optional<std::string_view> records) {
  return script_scene_blocks(text, stored_lines(text, records));
}

std::expected<ScriptEpisode, AppError> load_script_episode(db::Connection& conn,
                                                           std::int64_t chapter_id,
                                                           bool with_hash) {
  return load_script_episode(conn, chapter_id, with_hash, stored_scenes);
}

std::expected<ScriptEpisode, AppError> load_script_episode(db::Connection& conn,
                                                           std::int64_t chapter_id, bool with_hash,
                                                           const SceneReader& read_scenes) {
  auto stmt = episode_row(conn, chapter_id);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  // Null becomes JSON null and not "", so the hash tells a missing value from an empty one.
  const auto opt_text = [&](int i) {
    return stmt->is_null(i) ? Json(nullptr) : Json(stmt->text(i));
  };
  const auto opt_int = [&](int i) {
    return stmt->is_null(i) ? Json(nullptr) : Json(stmt->int64(i));
  };
  Json hashed;
  // The hash covers title, text, line records, status, outline, snapshot and the two source
  // offsets, as stored. Fidelity, source parts and detached source are left out, so changing them
  // keeps the hash. Another order or set of values here would give hashes that no longer match
  // those in stored undo records.
  if (with_hash)
    hashed = Json::array({stmt->text(1), stmt->text(2), opt_text(3), stmt->text(4), opt_text(5),
                          stmt->text(6), opt_int(7), opt_int(8)});
  ScriptEpisode episode;
  episode.chapter_id = stmt->int64(0);
  episode.draft_id = stmt->int64(11);
  episode.title = stmt->text(1);
  const std::string fidelity = stmt->text(12);
  // Any word other than these two counts as balanced.
  episode.fidelity = fidelity == "faithful"    ? Fidelity::Faithful
                     : fidelity == "cinematic" ? Fidelity::Cinematic
                                               : Fidelity::Balanced;
  episode.status = stmt->text(4);
  episode.adapted = stmt->int64(13) != 0;
  episode.source_chapter_id = stmt->optional_int64(14);
  const auto start = stmt->optional_int64(7);
  const auto end = stmt->optional_int64(8);
  // Both ends must be there and not negative: cast to unsigned, -1 would become
  // 18446744073709551615.
  if (start && end && *start >= 0 && *end >= 0)
    episode.source_range =
        std::pair{static_cast<std::uint64_t>(*start), static_cast<std::uint64_t>(*end)};
  episode.source_snapshot = stmt->text(6);
  // One unreadable column fails the whole load, and the half-filled episode is dropped.
  if (auto r = read_stored_columns(*stmt, &episode); !r) return std::unexpected(r.error());
  // Read in place: the statement outlives every use of the text.
  episode.scenes = read_scenes(stmt->text_view(2), row_records(*stmt));
  // The replace handler swaps bytes that are not UTF-8 for the replacement character. The default
  // handler would throw, and such an episode could not be hashed.
  if (with_hash)
    episode.hash =
        text::text_fingerprint(hashed.dump(-1, ' ', false, Json::error_handler_t::replace));
  return episode;
}

// Refuses the same episodes as load_script_episode, because it runs the same checks with nowhere
// to store the values. use is called once, and only if they pass. Its views point into the
// statement, so it must copy whatever it wants to keep.
std::expected<void, AppError> with_episode_columns(
    db::Connection& conn, std::int64_t chapter_id,
    const std::function<void(std::string_view, std::string_view, std::optional<std::string_view>)>&
        use) {
  auto stmt = episode_row(conn, chapter_id);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  if (auto r = read_stored_columns(*stmt, nullptr); !r) return std::unexpected(r.error());
  use(stmt->text_view(1), stmt->text_view(2),
      stmt->is_null(3) ? std::nullopt : std::optional(stmt->text_view(3)));
  return {};
}

// Changes the record in memory; the caller has to save it.
std::expected<void, AppError> note_episode_in_undo(ConversionUndo& record, db::Connection& conn,
                                                   std::int64_t chapter_id) {
  auto episode = load_script_episode(conn, chapter_id);
  if (!episode) return std::unexpected(episode.error());
  for (auto& e : record.episodes) {
    // An episode noted earlier keeps its place and gets the new hash, so noting it again adds no
    // second entry.
    if (e.id == chapter_id) {
      e.hash = episode->hash;
      return {};
    }
  }
  record.episodes.push_back({chapter_id, episode->hash});
  return {};
}

std::expected<bool, AppError> can_undo_conversion(const ConversionUndo& record,
                                                  db::Connection& conn) {
  // Without a signature or episodes there is nothing to compare with, so the answer is no before
  // any table is read.
  if (record.episodes.empty() || !record.signature) return false;
  // With an error code, a path that does not exist gives a plain no instead of an exception.
  std::error_code ec;
  // symlink_status: a link to a backup is not the backup.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(record.path, ec)))
    return false;
  // Any change to the covered tables since the signature was taken, even one unrelated to the
  // conversion, makes this differ.
  auto signature = setting_tables_signature(conn, false);
  if (!signature) return std::unexpected(std::move(signature.error()));
  if (*signature != *record.signature) return false;
  for (const auto& e : record.episodes) {
    auto episode = load_script_episode(conn, e.id);
    if (!episode) {
      // A script error means the episode is gone or its data does not read, which is a no. Other
      // kinds, such as a failing database, say nothing about the episode and are passed on.
      if (episode.error().kind() == AppError::Kind::Script) return false;
      return std::unexpected(std::move(episode.error()));
    }
    if (episode->hash != e.hash) return false;
  }
  return true;
}

// An empty result means no conversion is recorded. A recorded one that can no longer be undone
// still gives a summary, with that answer inside.
std::expected<std::optional<ConversionSummary>, AppError> conversion_undo_state(
    db::Connection& conn) {
  auto record = load_conversion_undo(conn);
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record) return std::nullopt;
  return conversion_summary(**record, conn);
}

std::expected<ConversionSummary, AppError> conversion_summary(const ConversionUndo& r,
                                                              db::Connection& conn) {
  auto possible = can_undo_conversion(r, conn);
  if (!possible) return std::unexpected(std::move(possible.error()));
  // The values go in by position; the empty braces hold the place of the episode ids, which the
  // loop adds.
  ConversionSummary summary{r.tidied,     {},       r.synced, r.setting_changes,
                            r.new_people, r.events, *possible};
  for (const auto& e : r.episodes) summary.episode_ids.push_back(e.id);
  return summary;
}

// Touches the adaptation only while it is 'generating', so a second call changes nothing. IS NOT
// is also true for null, so null line records give 'partial'; just the exact text ["a"] gives
// 'failed'. The status is part of the episode's hash, so a hash noted before this step no longer
// matches once the status has changed.
std::expected<void, AppError> settle_generating_status(db::Connection& conn,
                                                       std::int64_t chapter_id) {
  return db::execute(conn,
                     "UPDATE script_adaptations SET status = CASE WHEN (SELECT script_lines FROM "
                     "chapters WHERE id=?1) IS NOT '[\"a\"]' THEN 'partial' ELSE 'failed' END "
                     "WHERE chapter_id=?1 AND status='generating'",
                     chapter_id);
}

std::expected<void, AppError> mark_generation_failed(db::Connection& conn, std::int64_t chapter_id,
                                                     std::int64_t draft_id,
                                                     std::string_view outline_json) {
  // The plan row is found by its draft and the exact outline text, so that text must be passed as
  // it was stored. Rows in another state stay as they are, while one already 'failed' is matched
  // again and takes this chapter's id. If this update fails, the adaptation's status is not
  // settled.
  if (auto r = db::execute(conn,
                           "UPDATE script_plan_episodes SET status='failed',episode_chapter_id=?1 "
                           "WHERE draft_id=?2 AND outline_json=?3 AND status IN "
                           "('planned','failed')",
                           chapter_id, draft_id, outline_json);
      !r)
    return r;
  return settle_generating_status(conn, chapter_id);
}

}  // namespace quillstead::script
