/*
 * Builds the name index in one query that joins card names with aliases.
 */
#include "ai/results/changes/card_names.h"

namespace quillstead::ai::results {

std::expected<CardNames, AppError> load_card_names(db::Connection& conn) {
  CardNames names;
  auto walked = db::for_each_row(
      conn,
      "SELECT e.id, e.name, e.type, e.name FROM entities e WHERE e.deleted_at IS NULL UNION ALL "
      "SELECT e.id, e.name, e.type, a.alias FROM entity_aliases a JOIN entities e ON e.id = "
      "a.entity_id AND e.deleted_at IS NULL ORDER BY 1",
      [&](const db::Statement& r) {
        // Rows come by ascending id and try_emplace keeps the first, so of cards 3 and 8 sharing a
        // text, card 3 holds it.
        names.try_emplace(r.text(3), IndexedCard{r.int64(0), r.text(1), r.text(2)});
      });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return names;
}

}  // namespace quillstead::ai::results
