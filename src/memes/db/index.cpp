#include "memes/db/index.h"

#include <algorithm>
#include <string>

#include "json/writer.h"
#include "memes/db/live.h"
#include "memes/db/records.h"
#include "memes/db/view.h"
#include "text/utf8.h"

namespace quillstead::memes {

namespace {

// The update trigger watches only the columns the shown names and texts come
// from: a sync marking rows gone or a detail failure leaves the index alone.
constexpr std::string_view kIndexSchema =
    "CREATE TABLE meme_index_stale(id INTEGER PRIMARY KEY);"
    "CREATE TABLE meme_index_names(meme_id INTEGER NOT NULL, whole TEXT NOT NULL, "
    "bare TEXT NOT NULL);"
    "CREATE INDEX meme_index_names_id ON meme_index_names(meme_id);"
    "CREATE INDEX meme_index_names_whole ON meme_index_names(whole);"
    "CREATE INDEX meme_index_names_bare ON meme_index_names(bare);"
    "CREATE INDEX meme_index_names_length ON meme_index_names(length(bare));"

    "CREATE TABLE meme_index_text(id INTEGER PRIMARY KEY, body TEXT NOT NULL, "
    "summary TEXT NOT NULL);"
    "CREATE VIRTUAL TABLE meme_index_grams USING fts5(body, content='meme_index_text', "
    "content_rowid='id', tokenize='trigram');"
    "CREATE TRIGGER meme_index_text_ai AFTER INSERT ON meme_index_text BEGIN "
    "INSERT INTO meme_index_grams(rowid, body) VALUES (NEW.id, NEW.body); END;"
    "CREATE TRIGGER meme_index_text_ad AFTER DELETE ON meme_index_text BEGIN "
    "INSERT INTO meme_index_grams(meme_index_grams, rowid, body) "
    "VALUES ('delete', OLD.id, OLD.body); END;"
    "CREATE TRIGGER memes_index_ai AFTER INSERT ON memes BEGIN "
    "INSERT OR IGNORE INTO meme_index_stale(id) VALUES (NEW.id); END;"
    "CREATE TRIGGER memes_index_au AFTER UPDATE OF id, fields, site, detail, author, deleted "
    "ON memes BEGIN INSERT OR IGNORE INTO meme_index_stale(id) VALUES (OLD.id), (NEW.id); END;"
    "CREATE TRIGGER memes_index_ad AFTER DELETE ON memes BEGIN "
    "INSERT OR IGNORE INTO meme_index_stale(id) VALUES (OLD.id); END;";

std::string without_spaces(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (char c : t)
    if (c != ' ') out.push_back(c);
  return out;
}

// Keys never hold a line break (white space folds to one space), so joining
// them with one keeps a query from matching across two keys, and two mark
// where the names end.
void append_key(std::string& body, std::string_view key) {
  if (key.empty()) return;
  if (!body.empty()) body.push_back('\n');
  body.append(key);
}

struct EntryKeys {
  std::vector<std::string> names;  // folded, none empty
  std::string body;                // names, then keywords and tags
  std::string summary;
};

EntryKeys keys_of(const MemeEntry& entry, const MemeView& view) {
  EntryKeys keys;
  auto name = [&](std::string_view raw) {
    std::string whole = meme_match_key(raw);
    if (whole.empty()) return;
    append_key(keys.body, whole);
    keys.names.push_back(std::move(whole));
  };
  name(view.shown.title);
  for (const auto& alias : view.shown.aliases) name(alias);
  keys.body.push_back('\n');
  if (entry.site)
    for (const auto& k : entry.site->keywords) append_key(keys.body, meme_match_key(k));
  for (const auto& tag : view.shown.tags) append_key(keys.body, meme_match_key(tag));
  keys.summary = meme_match_key(view.shown.summary);
  return keys;
}

// What a refresh does with one stale row.
struct Pending {
  std::int64_t id = 0;
  bool drop = false;     // its old index rows go
  bool index = false;    // `keys` are written in their place
  bool settled = false;  // it leaves the stale list
  bool known = false;    // the index holds a text for it
  EntryKeys keys;
};

// Every stale row, its live entry (when it has one) and the text it is
// indexed under now, read in one pass.
constexpr std::string_view kStaleRows =
    "SELECT s.id, m.fields, m.site, m.detail, m.detail_error, m.gone, m.author, "
    "m.edited_revision, m.id IS NOT NULL, t.body, t.summary FROM meme_index_stale s "
    "LEFT JOIN memes m ON m.id = s.id AND m.deleted = 0 "
    "LEFT JOIN meme_index_text t ON t.id = s.id";

Pending pending_of(const db::Statement& row) {
  Pending p;
  p.id = row.int64(0);
  p.drop = true;
  p.known = !row.is_null(9);
  if (row.is_null(8) || row.int64(8) == 0) {
    p.settled = true;  // gone from the live rows: nothing to index
    return p;
  }
  // An unreadable row stays stale: every search reads it and fails on it
  // as a search over all rows would.
  auto entry = decode_meme_entry(row);
  if (!entry) return p;
  auto view = build_meme_view(*entry);
  if (!view) return p;
  p.settled = true;
  p.keys = keys_of(*entry, *view);
  // A sync that only moves revision stamps or flags rewrites no index row.
  if (!row.is_null(9) && row.text_view(9) == p.keys.body && row.text_view(10) == p.keys.summary)
    p.drop = false;
  else
    p.index = true;
  return p;
}

// Every write is staged and moved in a few statements, not several a row:
// the full-text table flushes what it holds at every statement that writes
// it. `known` marks a fresh row that replaces one the index holds. Emptied
// first too: a failed refresh whose caller went on must not leave its rows
// to the next.
constexpr std::string_view kStaging =
    "CREATE TEMP TABLE IF NOT EXISTS meme_index_dropped(id INTEGER PRIMARY KEY);"
    "CREATE TEMP TABLE IF NOT EXISTS meme_index_fresh(id INTEGER PRIMARY KEY, "
    "body TEXT NOT NULL, summary TEXT NOT NULL, known INTEGER NOT NULL);"
    "CREATE TEMP TABLE IF NOT EXISTS meme_index_fresh_names(meme_id INTEGER NOT NULL, "
    "whole TEXT NOT NULL, bare TEXT NOT NULL);"
    "CREATE TEMP TABLE IF NOT EXISTS meme_index_settled(id INTEGER PRIMARY KEY);";

constexpr std::string_view kClearStaging =
    "DELETE FROM temp.meme_index_dropped; DELETE FROM temp.meme_index_fresh;"
    "DELETE FROM temp.meme_index_fresh_names; DELETE FROM temp.meme_index_settled;";

db::Result<void> stage_pending(db::Connection& conn, const Pending& p) {
  if (p.drop)
    if (auto r = db::execute(conn, "INSERT INTO temp.meme_index_dropped(id) VALUES (?1)", p.id); !r)
      return r;
  if (p.index) {
    for (const auto& whole : p.keys.names)
      if (auto r = db::execute(conn,
                               "INSERT INTO temp.meme_index_fresh_names(meme_id, whole, bare) "
                               "VALUES (?1, ?2, ?3)",
                               p.id, whole, without_spaces(whole));
          !r)
        return r;
    if (auto r = db::execute(conn,
                             "INSERT INTO temp.meme_index_fresh(id, body, summary, known) "
                             "VALUES (?1, ?2, ?3, ?4)",
                             p.id, p.keys.body, p.keys.summary, p.known ? 1 : 0);
        !r)
      return r;
  }
  if (!p.settled) return {};
  return db::execute(conn, "INSERT INTO temp.meme_index_settled(id) VALUES (?1)", p.id);
}

// Row by row through the triggers: each replaced row's trigrams are taken
// out and its new ones put in.
constexpr std::string_view kMoveText =
    "DELETE FROM meme_index_text WHERE id IN (SELECT id FROM temp.meme_index_dropped);"
    "INSERT INTO meme_index_text(id, body, summary) "
    "SELECT id, body, summary FROM temp.meme_index_fresh;";

// When many rows change, taking each one's trigrams out costs more than
// indexing every row afresh. Rows that go leave first, through the trigger,
// while the full-text index still holds them; replaced rows are updated in
// place, which no trigger watches; the full-text index is then emptied and
// filled in one pass, but for new rows, which their trigger has indexed.
// The triggers stay for every other writer of the table.
constexpr std::string_view kRebuildText =
    "DELETE FROM meme_index_text WHERE id IN (SELECT id FROM temp.meme_index_dropped "
    "EXCEPT SELECT id FROM temp.meme_index_fresh);"
    "INSERT INTO meme_index_grams(meme_index_grams) VALUES ('delete-all');"
    "UPDATE meme_index_text SET body = f.body, summary = f.summary "
    "FROM temp.meme_index_fresh f WHERE f.id = meme_index_text.id AND f.known;"
    "INSERT INTO meme_index_text(id, body, summary) "
    "SELECT id, body, summary FROM temp.meme_index_fresh WHERE NOT known;"
    "INSERT INTO meme_index_grams(rowid, body) SELECT id, body FROM meme_index_text "
    "WHERE id NOT IN (SELECT id FROM temp.meme_index_fresh WHERE NOT known);";

// The name rows and the stale list, in a statement each.
constexpr std::string_view kMoveNames =
    "DELETE FROM meme_index_names WHERE meme_id IN (SELECT id FROM temp.meme_index_dropped);"
    "INSERT INTO meme_index_names(meme_id, whole, bare) "
    "SELECT meme_id, whole, bare FROM temp.meme_index_fresh_names ORDER BY rowid;"
    "DELETE FROM meme_index_stale WHERE id IN (SELECT id FROM temp.meme_index_settled);";

db::Result<std::vector<std::int64_t>> stale_ids(db::Connection& conn) {
  return db::query_all(conn, "SELECT id FROM meme_index_stale",
                       [](const db::Statement& row) { return row.int64(0); });
}

template <class... Args>
db::Result<void> append_ids(db::Connection& conn, std::vector<std::int64_t>& out,
                            std::string_view sql, const Args&... args) {
  return db::for_each_row(
      conn, sql, [&](const db::Statement& row) { out.push_back(row.int64(0)); }, args...);
}

// Every distinct piece of `bare` from two to `longest` characters, as a JSON
// array: the names that may lie inside the query are the names equal to one.
std::string pieces_json(std::string_view bare, std::size_t longest) {
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < bare.size(); text::decode_utf8_fast(bare, pos))
    starts.push_back(pos);
  starts.push_back(bare.size());
  const std::size_t n = starts.size() - 1;
  std::vector<std::string_view> pieces;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t len = 2; len <= longest && i + len <= n; ++len)
      pieces.push_back(bare.substr(starts[i], starts[i + len] - starts[i]));
  std::sort(pieces.begin(), pieces.end());
  pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
  std::string out = "[";
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out.push_back(',');
    json::append_json_string(out, pieces[i]);
  }
  out.push_back(']');
  return out;
}

std::string phrase_of(std::string_view query) {
  std::string out = "\"";
  for (char c : query) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

db::Result<void> ensure_meme_index(db::Connection& conn) {
  auto present = db::query_int64(
      conn, "SELECT count(*) FROM sqlite_schema WHERE type='table' AND name='meme_index_stale'");
  if (!present) return std::unexpected(std::move(present.error()));
  if (present->value_or(0) == 0) {
    auto tx = db::Transaction::begin(conn);
    if (!tx) return std::unexpected(std::move(tx.error()));
    if (auto r = conn.exec(kIndexSchema); !r) return r;
    if (auto r = conn.exec("INSERT INTO meme_index_stale(id) SELECT id FROM memes WHERE deleted=0");
        !r)
      return r;
    if (auto r = refresh_meme_index(conn); !r) return r;
    return tx->commit();
  }
  auto any = db::query_int64(conn, "SELECT EXISTS (SELECT 1 FROM meme_index_stale)");
  if (!any) return std::unexpected(std::move(any.error()));
  if (any->value_or(0) == 0) return {};
  // Rows another program wrote. Leaving them stale only costs searches
  // their reads, so a file busy elsewhere does not stop the opening.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return {};
  if (!refresh_meme_index(conn)) return {};
  (void)tx->commit();
  return {};
}

db::Result<void> refresh_meme_index(db::Connection& conn) {
  std::vector<Pending> pending;
  if (auto r = db::for_each_row(
          conn, kStaleRows, [&](const db::Statement& row) { pending.push_back(pending_of(row)); });
      !r)
    return r;
  if (pending.empty()) return {};
  if (auto r = conn.exec(kStaging); !r) return r;
  if (auto r = conn.exec(kClearStaging); !r) return r;
  std::size_t replaced = 0;  // texts whose trigrams would be taken out one by one
  for (const Pending& p : pending) {
    if (auto r = stage_pending(conn, p); !r) return r;
    if (p.drop && p.known) ++replaced;
  }
  auto held = db::query_int64(conn, "SELECT count(*) FROM meme_index_text");
  if (!held) return std::unexpected(std::move(held.error()));
  const auto total = static_cast<std::size_t>(std::max<std::int64_t>(held->value_or(0), 0));
  const bool rebuild = replaced > 0 && replaced * 4 > total;
  if (auto r = conn.exec(rebuild ? kRebuildText : kMoveText); !r) return r;
  if (auto r = conn.exec(kMoveNames); !r) return r;
  return conn.exec(kClearStaging);
}

db::Result<std::vector<std::int64_t>> meme_index_candidates(db::Connection& conn,
                                                            std::string_view query,
                                                            std::string_view bare) {
  auto out = stale_ids(conn);
  if (!out) return out;
  if (auto r = append_ids(conn, *out,
                          "SELECT meme_id FROM meme_index_names WHERE whole=?1 UNION "
                          "SELECT meme_id FROM meme_index_names WHERE bare=?2",
                          query, bare);
      !r)
    return std::unexpected(std::move(r.error()));
  // No name is longer than the longest name, which bounds the pieces of a
  // long query to try.
  auto longest = db::query_int64(conn, "SELECT max(length(bare)) FROM meme_index_names");
  if (!longest) return std::unexpected(std::move(longest.error()));
  const auto most = static_cast<std::size_t>(std::max<std::int64_t>(longest->value_or(0), 0));
  if (most >= 2 && text::char_count(bare) >= 2)
    if (auto r = append_ids(conn, *out,
                            "SELECT meme_id FROM meme_index_names WHERE bare IN "
                            "(SELECT value FROM json_each(?1))",
                            pieces_json(bare, most));
        !r)
      return std::unexpected(std::move(r.error()));
  // A trigram index cannot look up fewer than three characters: those scan
  // the folded names. Summaries, the bulk of the text, are always scanned:
  // indexing their every three characters would make each sync of many
  // entries cost several times its writes, and their folded forms are read
  // here without decoding any entry.
  auto contained =
      text::char_count(query) >= 3
          ? append_ids(conn, *out,
                       "SELECT rowid FROM meme_index_grams WHERE meme_index_grams MATCH ?1 "
                       "UNION ALL SELECT id FROM meme_index_text WHERE instr(summary, ?2) > 0",
                       phrase_of(query), query)
          : append_ids(conn, *out,
                       "SELECT id FROM meme_index_text "
                       "WHERE instr(body, ?1) > 0 OR instr(summary, ?1) > 0",
                       query);
  if (!contained) return std::unexpected(std::move(contained.error()));
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
  return out;
}

}  // namespace quillstead::memes
