/*
 * Loads relation evidence from relation_observations and turns each row into a checked
 * ObservationRow. load_relation_observations passes the wanted ids as one JSON array to a fixed
 * query and hands each result row to read_observation_row, which relies on the column order set by
 * kObservationColumns. The loader and the revelation check both join live_chapters, so evidence of
 * other chapters stays out. Resolving the two actors is a separate step that needs a roster but no
 * connection.
 */
#include "relations/observations.h"

#include <string>
#include <unordered_set>
#include <utility>

#include "json/writer.h"
#include "relations/columns.h"

namespace quillstead::relations {
namespace {

constexpr std::string_view kObservationColumns =
    "o.id, o.chapter_id, o.source_hash, o.start_offset, o.quote, o.payload, o.decision, "
    "o.observed";

// The key goes into the SQL text as it is, so only fixed column names may be passed. CROSS JOIN
// keeps SQLite from reordering the join: observations are the outer table and live_chapters is
// looked up for each.
std::string observations_sql(std::string_view key) {
  return "SELECT " + std::string(kObservationColumns) +
         " FROM relation_observations o\n"
         "         CROSS JOIN live_chapters c ON c.id = o.chapter_id\n"
         "         WHERE " +
         std::string(key) +
         " IN (SELECT value FROM json_each(?1))\n"
         "         ORDER BY o.start_offset, o.id";
}

AppError column_fault(const db::Statement& row, int column, std::string_view problem) {
  return conversion_failure(column, column_type_name(row, column), problem);
}

}  // namespace

// The payload is checked first and must be stored as text; NULL, a number or a blob is a column
// fault. Only a NULL decision is accepted, leaving the default review.
db::Result<ObservationRow> read_observation_row(const db::Statement& row) {
  ObservationRow out;
  if (row.column_type(5) != SQLITE_TEXT)
    return std::unexpected(column_fault(row, 5, "invalid type, expected a text"));
  auto payload = parse_observation_payload(row.text_view(5));
  if (!payload) return std::unexpected(column_fault(row, 5, payload.error()));
  out.payload = std::move(*payload);
  if (!row.is_null(6)) {
    if (row.column_type(6) != SQLITE_TEXT)
      return std::unexpected(column_fault(row, 6, "invalid type, expected a text"));
    auto review = parse_observation_review(row.text_view(6));
    if (!review) return std::unexpected(column_fault(row, 6, review.error()));
    out.review = std::move(*review);
  }
  const std::int64_t start = row.int64(3);
  // Checked before the cast, because -1 would otherwise become 18446744073709551615.
  if (start < 0) return std::unexpected(column_fault(row, 3, "start_offset is negative"));
  out.start_offset = static_cast<std::uint64_t>(start);
  out.id = row.int64(0);
  out.chapter_id = row.int64(1);
  out.source_hash = row.text(2);
  out.quote = row.text(4);
  out.observed = row.int64(7) != 0;
  return out;
}

db::Result<std::vector<ObservationRow>> load_relation_observations(
    db::Connection& conn, ObservationKey key, const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return std::vector<ObservationRow>{};
  // Filled only for chapter keys; a lookup by id uses the caller's list directly.
  std::vector<std::int64_t> kept;
  if (key == ObservationKey::Chapter) {
    // Most chapters of a long list hold no evidence: ask only about those
    // that do, read off the chapter index, rather than look up every id.
    auto with_rows = db::query_all(conn, "SELECT DISTINCT chapter_id FROM relation_observations",
                                   [](const db::Statement& r) { return r.int64(0); });
    if (!with_rows) return std::unexpected(std::move(with_rows.error()));
    const std::unordered_set<std::int64_t> has(with_rows->begin(), with_rows->end());
    for (const std::int64_t id : ids)
      if (has.contains(id)) kept.push_back(id);
    if (kept.empty()) return std::vector<ObservationRow>{};
  }
  // Both branches are existing vectors, so this binds a reference and copies nothing.
  const std::vector<std::int64_t>& asked = key == ObservationKey::Chapter ? kept : ids;
  // Ids 3 and 7 become "[3,7]", a single bound parameter, so the SQL stays the same for a list of
  // any length. A repeated id doesn't repeat rows, since IN only tests membership.
  std::string list = "[";
  for (std::size_t i = 0; i < asked.size(); ++i) {
    if (i) list.push_back(',');
    json::append_json_integer(list, asked[i]);
  }
  list.push_back(']');
  static const std::string by_chapter = observations_sql("o.chapter_id");
  static const std::string by_id = observations_sql("o.id");
  return db::query_all(conn, key == ObservationKey::Chapter ? by_chapter : by_id,
                       read_observation_row, list);
}

// json_type raises an error on malformed JSON, so CASE tests json_valid first and such a payload
// counts as no revelation. A missing or null revelation doesn't count either, because the type
// must be 'object'.
db::Result<bool> any_revelation_observed(db::Connection& conn) {
  auto found = db::query_value<bool>(
      conn,
      "SELECT EXISTS(SELECT 1 FROM relation_observations o\n"
      "         JOIN live_chapters c ON c.id = o.chapter_id\n"
      "         WHERE o.observed AND CASE WHEN json_valid(o.payload)\n"
      "            THEN json_type(o.payload, '$.revelation') = 'object' ELSE 0 END)");
  if (!found) return std::unexpected(std::move(found.error()));
  return found->value_or(false);
}

// "from" is resolved first, so its problem is the one reported when both fail.
std::expected<std::array<ResolvedPerson, 2>, std::string> resolve_observation_actors(
    const PersonRoster& roster, const RelationCorrection& change) {
  auto from = resolve_person_ref(roster, change.from);
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = resolve_person_ref(roster, change.to);
  if (!to) return std::unexpected(std::move(to.error()));
  // Two different names can resolve to one person, so the resolved keys are compared rather than
  // the references.
  if (from->key == to->key) return std::unexpected("这两个称呼可能是同一个人物");
  return std::array{std::move(*from), std::move(*to)};
}

}  // namespace quillstead::relations
