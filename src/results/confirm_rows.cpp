/*
 * Reads database rows as JSON objects with one key per column, so that a row recorded earlier can
 * be compared with the row as it is now. RowReader::open comes first: it builds a SELECT prefix
 * for each table from the current schema, and the read methods append their own WHERE clause. A
 * missing row comes back as none and a failed query as an error, which lets callers tell the two
 * apart. The key functions name the same rows inside the undo record's `written` object.
 */
#include "results/confirm_rows.h"

#include <utility>

namespace quillstead::ai::results {

namespace {

using Fail = std::unexpected<AppError>;
using json::Json;

// "SELECT json_object('a', a, …) FROM table": the columns as the schema has
// them now, so a column added later is compared too.
db::Result<std::string> row_json_sql(db::Connection& conn, std::string_view table) {
  // Each column yields a quoted string for the JSON key and a quoted identifier for its value:
  // columns id and alias give 'id', "id", 'alias', "alias".
  auto columns = db::query_text(
      conn,
      "SELECT group_concat(quote(name) || ', \"' || name || '\"', ', ') FROM pragma_table_info(?1)",
      table);
  if (!columns) return Fail(std::move(columns.error()));
  // The table name cannot be a bound parameter, so it is joined into the text; open passes only
  // literals. The trailing space lets a WHERE clause follow directly.
  return "SELECT json_object(" + columns->value_or("") + ") FROM " + std::string(table) + " ";
}

// Expects statements from row_json_sql, whose single column holds the whole row as JSON text.
template <class... Args>
db::Result<std::vector<Json>> rows(db::Connection& conn, const std::string& sql,
                                   const Args&... args) {
  return db::query_all(
      conn, sql, [](const db::Statement& r) { return Json::parse(r.text(0)); }, args...);
}

// Takes the first row found, so it suits lookups whose WHERE clause matches at most one.
template <class... Args>
db::Result<std::optional<Json>> one(db::Connection& conn, const std::string& sql,
                                    const Args&... args) {
  auto found = rows(conn, sql, args...);
  if (!found) return Fail(std::move(found.error()));
  if (found->empty()) return std::optional<Json>{};
  return std::optional<Json>(std::move(found->front()));
}

}  // namespace

// The prefix keeps equal ids from different tables apart, as candidate 5 and change 5 may sit in
// one object.
std::string card_row_key(std::int64_t id) { return "card:" + std::to_string(id); }
std::string field_row_key(std::int64_t id) { return "field:" + std::to_string(id); }
std::string link_row_key(std::int64_t id) { return "link:" + std::to_string(id); }
// Aliases are keyed by card and text. A colon inside the alias causes no clash, because the id
// before it is all digits: card 7 with "a:b" gives "alias:7:a:b".
std::string alias_row_key(std::int64_t entity_id, std::string_view alias) {
  return "alias:" + std::to_string(entity_id) + ":" + std::string(alias);
}
std::string candidate_row_key(std::int64_t id) { return "candidate:" + std::to_string(id); }
std::string change_row_key(std::int64_t id) { return "change:" + std::to_string(id); }

db::Result<RowReader> RowReader::open(db::Connection& conn) {
  RowReader reader(conn);
  // Each pointer aims at a string inside the local reader and is used only within this loop,
  // before the reader is returned.
  for (auto [table, sql] :
       {std::pair{"entities", &reader.entity_sql_}, std::pair{"entity_fields", &reader.field_sql_},
        std::pair{"entity_links", &reader.link_sql_},
        std::pair{"entity_aliases", &reader.alias_sql_},
        std::pair{"ai_candidates", &reader.candidate_sql_},
        std::pair{"ai_changes", &reader.change_sql_}}) {
    auto text = row_json_sql(conn, table);
    if (!text) return Fail(std::move(text.error()));
    *sql = std::move(*text);
  }
  return reader;
}

db::Result<std::optional<Json>> RowReader::field(std::int64_t id) {
  return one(*conn_, field_sql_ + "WHERE id = ?1", id);
}

db::Result<std::optional<Json>> RowReader::link(std::int64_t id) {
  return one(*conn_, link_sql_ + "WHERE id = ?1", id);
}

db::Result<std::optional<Json>> RowReader::alias(std::int64_t entity_id, std::string_view alias) {
  return one(*conn_, alias_sql_ + "WHERE entity_id = ?1 AND alias = ?2", entity_id, alias);
}

db::Result<std::optional<Json>> RowReader::candidate(std::int64_t id) {
  return one(*conn_, candidate_sql_ + "WHERE id = ?1", id);
}

db::Result<std::optional<Json>> RowReader::change(std::int64_t id) {
  return one(*conn_, change_sql_ + "WHERE id = ?1", id);
}

db::Result<std::optional<Json>> RowReader::card(std::int64_t id) {
  auto card = one(*conn_, entity_sql_ + "WHERE id = ?1", id);
  // A failed read and a missing card both return here, before `*card` is used as a row.
  if (!card || !*card) return card;
  // Sorted, as are the fields and links below, because JSON arrays compare element by element and
  // a different order would look like an edit.
  auto aliases = db::query_all(
      *conn_, "SELECT alias FROM entity_aliases WHERE entity_id = ?1 ORDER BY alias",
      [](const db::Statement& r) { return r.text(0); }, id);
  if (!aliases) return Fail(std::move(aliases.error()));
  auto fields = rows(*conn_, field_sql_ + "WHERE entity_id = ?1 ORDER BY id", id);
  if (!fields) return Fail(std::move(fields.error()));
  // Links count in both directions, so a link another card later makes to this one also changes
  // the result, and check_rows_ours then refuses the undo. The two relation fields are skipped
  // here; check_card_removable looks at those.
  auto links = rows(*conn_,
                    link_sql_ +
                        "WHERE (entity_id = ?1 OR target_id = ?1) AND field NOT IN "
                        "('关系', '角色关系') ORDER BY id",
                    id);
  if (!links) return Fail(std::move(links.error()));
  // These four key names are part of what gets compared, so renaming one would make cards in
  // records already handed out look edited.
  return std::optional<Json>(Json{{"card", std::move(**card)},
                                  {"aliases", std::move(*aliases)},
                                  {"fields", std::move(*fields)},
                                  {"links", std::move(*links)}});
}

}  // namespace quillstead::ai::results
