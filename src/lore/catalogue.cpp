/*
 * Reads the live cards in one sorted query, then fills in their aliases from a second one and can
 * turn the result into JSON. The two passes meet through a map from card id to list position, so
 * the alias rows needn't follow the card order.
 */
#include "lore/catalogue.h"

#include <unordered_map>

namespace quillstead::lore {

// The ranks in the SQL must stay equal to the order of kBuiltinTypes, or this list and type_rank
// disagree.
std::expected<std::vector<EntitySummary>, AppError> load_entity_catalogue(db::Connection& conn) {
  // The rank is spelled out in SQL so the database sorts; a rank-7 card
  // without a category row has a NULL sort, which orders first.
  auto cards = db::query_all(
      conn,
      "SELECT e.id, e.type, e.name, e.source, p.id FROM entities e "
      "LEFT JOIN entities p ON p.id = e.parent_id AND p.deleted_at IS NULL "
      "LEFT JOIN custom_entity_types t ON t.id = e.type "
      "WHERE e.deleted_at IS NULL "
      "ORDER BY CASE e.type WHEN 'person' THEN 0 WHEN 'place' THEN 1 WHEN 'item' THEN 2 "
      "WHEN 'ability' THEN 3 WHEN 'faction' THEN 4 WHEN 'rule' THEN 5 WHEN 'other' THEN 6 "
      "ELSE 7 END, CASE WHEN e.type IN ('person','place','item','ability','faction','rule',"
      "'other') THEN NULL ELSE t.sort END, e.id",
      [](const db::Statement& r) {
        // Aliases start empty here. The parent comes from the join on live cards, so a deleted
        // parent reads as none.
        return EntitySummary{r.int64(0), r.text(1), r.text(2), {}, r.text(3), r.optional_int64(4)};
      });
  if (!cards) return std::unexpected(std::move(cards.error()));
  // Holds positions, so the list must not be reordered or resized before the aliases are in.
  std::unordered_map<std::int64_t, std::size_t> at;
  at.reserve(cards->size());
  for (std::size_t i = 0; i < cards->size(); ++i) at.emplace((*cards)[i].id, i);
  auto walked = db::for_each_row(
      conn,
      "SELECT a.entity_id, a.alias FROM entity_aliases a "
      "JOIN entities e ON e.id = a.entity_id AND e.deleted_at IS NULL ORDER BY a.rowid",
      [&](const db::Statement& r) {
        // An alias whose card is not in the list is skipped.
        if (auto it = at.find(r.int64(0)); it != at.end())
          (*cards)[it->second].aliases.push_back(r.text(1));
      });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return std::move(*cards);
}

json::OrderedJson entity_catalogue_json(const std::vector<EntitySummary>& catalogue) {
  json::OrderedJson out = json::OrderedJson::array();
  for (const auto& s : catalogue) {
    json::OrderedJson o = json::OrderedJson::object();
    o["id"] = s.id;
    o["type"] = s.type;
    o["name"] = s.name;
    o["aliases"] = s.aliases;
    o["source"] = s.source;
    // A card without a live parent still gets the member, as null.
    o["parentId"] = s.parent_id ? json::OrderedJson(*s.parent_id) : json::OrderedJson(nullptr);
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace quillstead::lore
