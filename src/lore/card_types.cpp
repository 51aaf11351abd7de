/*
 * Ranks card types, checks that a type exists and inserts cards with a checked type. Built-in ids
 * are settled from the constant array alone, while author categories need a lookup in the database
 * on each check. insert_entity_row runs that check before it writes.
 */
#include "lore/card_types.h"

#include <algorithm>
#include <string>

#include "text/utf8.h"

namespace quillstead::lore {

// The rank is the position in kBuiltinTypes, so "place" gives 1; reordering the array changes the
// ranks.
int type_rank(std::string_view type) {
  auto it = std::find(kBuiltinTypes.begin(), kBuiltinTypes.end(), type);
  return it == kBuiltinTypes.end() ? kCustomRank : static_cast<int>(it - kBuiltinTypes.begin());
}

std::expected<void, AppError> check_entity_type(db::Connection& conn, std::string_view type) {
  if (type_rank(type) < kCustomRank) return {};
  // Without the category prefix the text can't name a category, so it is refused without a query.
  if (!type.starts_with(kCustomPrefix))
    return std::unexpected(AppError::unknown_entity_type(std::string(type)));
  auto known = db::query_value<bool>(
      conn, "SELECT EXISTS(SELECT 1 FROM custom_entity_types WHERE id = ?1)", type);
  if (!known) return std::unexpected(std::move(known.error()));
  if (!known->value_or(false))
    return std::unexpected(AppError::unknown_entity_type(std::string(type)));
  return {};
}

db::Result<std::optional<std::string>> entity_type_of(db::Connection& conn, std::int64_t id,
                                                      bool live_only) {
  // With live_only false, a deleted card still gives its type.
  return live_only
             ? db::query_value<std::string>(
                   conn, "SELECT type FROM entities WHERE id = ?1 AND deleted_at IS NULL", id)
             : db::query_value<std::string>(conn, "SELECT type FROM entities WHERE id = ?1", id);
}

std::expected<std::int64_t, AppError> insert_entity_row(db::Connection& conn, std::string_view type,
                                                        std::string_view name) {
  if (auto ok = check_entity_type(conn, type); !ok) return std::unexpected(std::move(ok.error()));
  std::string_view trimmed = text::trim_white(name);
  std::string stored = trimmed.empty() ? std::string("未命名") : std::string(trimmed);
  if (auto r = db::execute(conn,
                           "INSERT INTO entities (type, name, notes, source) "
                           "VALUES (?1, ?2, ?3, 'manual')",
                           type, stored, "");
      !r)
    return std::unexpected(std::move(r.error()));
  // Read straight after the insert, because another insert on this connection would replace the
  // value.
  return conn.last_insert_rowid();
}

}  // namespace quillstead::lore
