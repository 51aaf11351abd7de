/*
 * Changes a card's parent while keeping the cards a tree. The card is loaded first, because its
 * type decides which parents are possible; then the choice is checked by walking up from the
 * wanted parent, and only after that is the row updated and the transaction committed.
 */
#include "lore/card_parent.h"

#include "lore/card_reader.h"

namespace quillstead::lore {

// Collects `a` and everything above it, then looks for `b`. With 9 under 5 and 5 under 2, the set
// for 9 is 9, 5, 2: asking for 2 gives true, for 7 false.
db::Result<bool> load_card_ancestors(db::Connection& conn, std::int64_t a, std::int64_t b) {
  // UNION, not UNION ALL: a card seen once is not walked again.
  auto found = db::query_value<bool>(conn,
                                     "WITH RECURSIVE up(id) AS (SELECT ?1 UNION "
                                     "SELECT e.parent_id FROM entities e JOIN up ON e.id = up.id "
                                     "WHERE e.parent_id IS NOT NULL) "
                                     "SELECT EXISTS(SELECT 1 FROM up WHERE id = ?2)",
                                     a, b);
  if (!found) return std::unexpected(std::move(found.error()));
  return found->value_or(false);
}

std::expected<void, AppError> check_parent_choice(db::Connection& conn, std::int64_t card_id,
                                                  std::string_view type, std::int64_t parent_id) {
  auto parent_type = db::query_text(
      conn, "SELECT type FROM entities WHERE id = ?1 AND deleted_at IS NULL", parent_id);
  if (!parent_type) return std::unexpected(std::move(parent_type.error()));
  if (!*parent_type) return std::unexpected(AppError::entity_not_found());
  if (**parent_type != type) return std::unexpected(AppError::lore("上级只能是同一类的设定"));
  // The walk below also counts a card as its own ancestor, so this case must be tested first to
  // get its own message.
  if (parent_id == card_id) return std::unexpected(AppError::lore("不能把自己设为上级"));
  // If the card already stands above the wanted parent, the change would close a loop. With 9
  // under 5 under 2, putting 2 below 9 is refused because 2 is found above 9.
  auto below = load_card_ancestors(conn, parent_id, card_id);
  if (!below) return std::unexpected(std::move(below.error()));
  if (*below) return std::unexpected(AppError::lore("不能把自己的下级设为上级"));
  return {};
}

std::expected<std::optional<std::int64_t>, AppError> set_entity_parent(
    db::Connection& conn, std::int64_t entity_id, std::optional<std::int64_t> parent_id) {
  // The checks and the update share one IMMEDIATE frame, so another
  // connection cannot move the chosen parent below the card in between.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto card = load_entity_card(conn, entity_id, false);
  if (!card) return std::unexpected(std::move(card.error()));
  if (parent_id)
    if (auto ok = check_parent_choice(conn, entity_id, card->type, *parent_id); !ok)
      return std::unexpected(std::move(ok.error()));
  // `IS NOT` treats null as a value, so moving to or from the top level works and an unchanged
  // parent causes no write.
  if (auto r = db::execute(
          conn, "UPDATE entities SET parent_id = ?2 WHERE id = ?1 AND parent_id IS NOT ?2",
          entity_id, parent_id);
      !r)
    return std::unexpected(std::move(r.error()));
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
  // This was read before the update, so it is still the former parent.
  return card->parent_id;
}

}  // namespace quillstead::lore
