#include "lore/create_card.h"

#include "lore/card_types.h"
#include "mentions/mentions.h"
#include "relations/fold.h"
#include "relations/roster.h"

namespace quillstead::lore {

std::expected<EntityCard, AppError> create_entity(db::Connection& conn, std::string_view kind,
                                                  std::string_view name) {
  // IMMEDIATE: the write lock is taken before the type check reads, so no
  // other connection can drop the category in between.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto id = insert_entity_row(conn, kind, name);
  if (!id) return std::unexpected(std::move(id.error()));
  if (kind == "person") {
    auto roster = relations::load_person_roster(conn, false);
    if (!roster) return std::unexpected(std::move(roster.error()));
    if (auto aligned = relations::align_relation_links(conn, **roster); !aligned)
      return std::unexpected(std::move(aligned.error()));
  }
  // Only chapters that hold the new name can gain or lose a row.
  auto named = mentions::load_card_mention_entries(conn, std::span(&*id, 1));
  if (!named) return std::unexpected(std::move(named.error()));
  if (auto r = mentions::reindex_mentions_naming(conn, *named); !r)
    return std::unexpected(std::move(r.error()));
  auto card = load_entity_card(conn, *id, true);
  if (!card) return std::unexpected(std::move(card.error()));
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
  return card;
}

}  // namespace quillstead::lore
