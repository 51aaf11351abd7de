/*
 * Gathers a live card's offer in one pass and renders it as JSON. The card's type comes first,
 * since both the ranking query and the built-in key filter depend on it. SQL ranks the names and
 * leaves out those the card holds in a row or a live trash entry; the loop then drops built-in
 * keys until the cap is reached.
 */
#include "lore/field_options.h"

#include <algorithm>

#include "lore/card_types.h"
#include "lore/entity_schema.h"
#include "lore/field_edits.h"

namespace quillstead::lore {

std::expected<FieldOptions, AppError> load_card_field_options(db::Connection& conn,
                                                              std::int64_t card_id) {
  auto type = entity_type_of(conn, card_id, true);
  if (!type) return std::unexpected(std::move(type.error()));
  // The outer result carries a database error, the inner optional a card that is not live; past
  // this check the type can be dereferenced twice.
  if (!*type) return std::unexpected(AppError::entity_not_found());
  FieldOptions options;
  auto removed = load_removed_fields(conn, card_id);
  if (!removed) return std::unexpected(std::move(removed.error()));
  options.removed = std::move(*removed);

  // A name counts once per card that uses it, however many rows it has.
  auto st = db::bound(conn,
                      "SELECT trim(f.key) AS name FROM entity_fields f "
                      "JOIN entities e ON e.id = f.entity_id "
                      "WHERE e.type=?1 AND e.id<>?2 AND e.deleted_at IS NULL AND trim(f.key)<>'' "
                      "AND trim(f.key) NOT IN (SELECT trim(key) FROM entity_fields "
                      "WHERE entity_id=?2) "
                      "AND trim(f.key) NOT IN (SELECT name FROM card_field_trash "
                      "WHERE entity_id=?2 AND restored=0) "
                      "GROUP BY trim(f.key) ORDER BY count(DISTINCT e.id) DESC, name",
                      **type, card_id);
  if (!st) return std::unexpected(std::move(st.error()));
  const auto& defs = schema_fields(**type);
  // The built-in keys are left out here rather than in SQL, and only as many
  // rows are read as it takes to keep five.
  while (options.suggestions.size() < kMaxFieldSuggestions) {
    // With one built-in key ranked first and six other names after it, the loop steps six times,
    // keeps five and leaves the seventh row unread.
    auto row = st->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    auto name = st->text(0);
    if (std::none_of(defs.begin(), defs.end(), [&](const FieldDef& d) { return d.key == name; }))
      options.suggestions.push_back(std::move(name));
  }
  return options;
}

// Shares write_removed_fields with the answer to an edit, so the page gets removed lines in one
// shape from both.
json::OrderedJson field_options_json(const FieldOptions& options) {
  json::OrderedJson out = json::OrderedJson::object();
  out["suggestions"] = options.suggestions;
  write_removed_fields(out, options.removed);
  return out;
}

}  // namespace quillstead::lore
