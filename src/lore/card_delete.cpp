#include "lore/card_delete.h"

#include "lore/card_write.h"
#include "mentions/mentions.h"

namespace quillstead::lore {

namespace {

constexpr std::string_view kDeleteSql =
    "UPDATE entities SET deleted_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') "
    "WHERE id = ?1 AND deleted_at IS NULL";

// Runs `sql` for each id, then rebuilds the index; `one` asks that the single
// id changed a row, else EntityNotFound and nothing is written.
std::expected<void, AppError> mark_cards(db::Connection& conn, std::string_view sql,
                                         std::span<const std::int64_t> ids, bool one,
                                         const std::optional<json::Json>& seen = std::nullopt) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // Inside the write lock: the card compared is the card deleted.
  if (seen)
    if (auto same = check_card_unchanged(conn, ids[0], *seen); !same)
      return std::unexpected(std::move(same.error()));
  // Marking a card changes no name: the same strings before and after.
  auto named = mentions::load_card_mention_entries(conn, ids);
  if (!named) return std::unexpected(std::move(named.error()));
  for (auto id : ids) {
    if (auto r = db::execute(conn, sql, id); !r) return std::unexpected(std::move(r.error()));
    if (one && conn.changes() == 0) return std::unexpected(AppError::entity_not_found());
  }
  if (auto r = mentions::reindex_mentions_naming(conn, *named); !r)
    return std::unexpected(std::move(r.error()));
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
  return {};
}

}  // namespace

std::expected<void, AppError> delete_entity(db::Connection& conn, std::int64_t entity_id,
                                            const std::optional<json::Json>& seen) {
  return mark_cards(conn, kDeleteSql, std::span(&entity_id, 1), true, seen);
}

std::expected<void, AppError> restore_entity(db::Connection& conn, std::int64_t entity_id) {
  return mark_cards(
      conn, "UPDATE entities SET deleted_at = NULL WHERE id = ?1 AND deleted_at IS NOT NULL",
      std::span(&entity_id, 1), true);
}

std::expected<void, AppError> delete_entities(db::Connection& conn,
                                              std::span<const std::int64_t> ids) {
  return mark_cards(conn, kDeleteSql, ids, false);
}

std::expected<void, AppError> restore_entities(db::Connection& conn,
                                               std::span<const std::int64_t> ids) {
  return mark_cards(conn, "UPDATE entities SET deleted_at = NULL WHERE id = ?1", ids, false);
}

}  // namespace quillstead::lore
