/*
 * Takes a move back in stages inside one transaction: it sets the members back on an in-memory
 * map, comparing each with its record on the way, then tests the resulting hierarchy and the
 * links, and only then writes. The map starts with the types the move left and, once the member
 * loop is through, shows those from before it; the later tests rely on that, and `converted` keeps
 * the types the move gave. The conflict tests spelled out here all come before the first write,
 * and a failure after that returns without reaching the commit.
 */
#include "lore/entity_move/move_undo.h"

#include <set>
#include <string>
#include <unordered_map>

#include "lore/card_links.h"
#include "lore/card_types.h"
#include "lore/entity_move/hierarchy.h"
#include "lore/entity_move/move_checks.h"
#include "lore/type_change.h"

namespace quillstead::lore {

namespace {

std::unexpected<AppError> fail(AppError e) { return std::unexpected(std::move(e)); }

// Whether the converted card is exactly as the conversion left it: its notes,
// no field, no own link but relation links.
constexpr std::string_view kConvertedUnchanged =
    "SELECT notes = ?2\n"
    "                   AND NOT EXISTS (SELECT 1 FROM entity_fields WHERE entity_id = "
    "entities.id)\n"
    "                   AND NOT EXISTS (SELECT 1 FROM entity_links WHERE entity_id = entities.id "
    "AND field NOT IN ('关系','角色关系'))\n"
    "                 FROM entities WHERE id = ?1";

}  // namespace

std::expected<std::vector<std::int64_t>, AppError> undo_entity_move(
    db::Connection& conn, const EntityMoveUndo& undo, const ChapterSpanCheck& check_span) {
  if (undo.members.empty()) return fail(move_undo_conflict());
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  // Read after the transaction has begun, so the comparisons and the writes work on the same state
  // of the book.
  auto loaded = load_entity_states(conn);
  if (!loaded) return fail(std::move(loaded.error()));
  WorkingMap& map = *loaded;
  std::set<std::int64_t> touched;
  std::unordered_map<std::int64_t, std::string> converted;  // id → the type the move gave

  for (const auto& m : undo.members) {
    if (auto ok = check_entity_type(conn, m.before_type); !ok) return fail(std::move(ok.error()));
    auto it = map.find(m.id);
    if (it == map.end() || !it->second.live) return fail(AppError::entity_not_found());
    // A card listed twice would be compared with a state its first entry has already set back, so
    // the repeat is refused.
    if (!touched.insert(m.id).second) return fail(move_undo_conflict());
    EntityState& card = it->second;
    if (card.type != m.after_type || card.parent != m.after_parent)
      return fail(move_undo_conflict());
    // The write stage picks its statement by the conversion alone. A type change without one would
    // be made on the map but never in the book.
    if ((m.before_type != m.after_type) != m.conversion.has_value())
      return fail(move_undo_conflict());
    if (m.conversion) {
      auto same = db::query_value<bool>(conn, kConvertedUnchanged, m.id, m.conversion->after_notes);
      if (!same) return fail(std::move(same.error()));
      // No value and a false value both count as a card changed since the move.
      if (!*same || !**same) return fail(move_undo_conflict());
      // Links from other cards that the old type does not admit would be left pointing at the
      // wrong type, so a single one stops the undo.
      auto refused = backlinks_rejected_by_type(conn, m.id, m.before_type);
      if (!refused) return fail(std::move(refused.error()));
      if (!refused->empty()) return fail(move_undo_conflict());
      // The fields come back as a save would write them.
      for (const auto& f : m.conversion->fields) {
        if (auto ok = chapters_exist(conn, {f.from_chapter, f.until_chapter}, &move_undo_conflict);
            !ok)
          return fail(std::move(ok.error()));
        if (auto ok = check_span(conn, f.from_chapter, f.until_chapter); !ok)
          return fail(std::move(ok.error()));
      }
      converted.emplace(m.id, m.after_type);
    }
    // The parent may itself be a member further down the list, so the hierarchy is not tested
    // until all of them are back.
    card.type = m.before_type;
    card.parent = m.before_parent;
  }

  std::vector<DetachedChild> reattach;
  for (const auto& d : undo.detached) {
    auto it = map.find(d.id);
    if (it == map.end() || it->second.parent) continue;  // gone, or placed since
    if (!converted.contains(d.parent_id)) return fail(move_undo_conflict());
    // A second entry for the same child finds the parent set by the first and is skipped above, so
    // this insert fails only for a child that is also a member.
    if (!touched.insert(d.id).second) return fail(move_undo_conflict());
    it->second.parent = d.parent_id;
    reattach.push_back(d);
  }
  // Cards the record does not name can hang below a converted card too. If card 5 went from person
  // to item and item card 9 was put under it since, turning 5 back into a person would leave 9
  // under a parent of another type; adding 9 here lets the hierarchy test refuse that.
  for (const auto& [id, card] : map)
    if (card.parent && converted.contains(*card.parent)) touched.insert(id);
  if (auto ok = check_working_hierarchy(map, touched); !ok) return fail(std::move(ok.error()));

  std::vector<const RemovedLink*> restore;
  // Checked for all links first, including those the next loop skips because an end is gone. It
  // also guarantees that a link whose source is not converted has a converted target, which the
  // `converted.at` below needs.
  for (const auto& l : undo.links)
    if (!converted.contains(l.row.entity_id) && !converted.contains(l.row.target_id))
      return fail(move_undo_conflict());
  for (const auto& l : undo.links) {
    auto source = map.find(l.row.entity_id);
    auto target = map.find(l.row.target_id);
    // Only an end without a row is skipped; a soft-deleted card is in the map, and its links are
    // put back.
    if (source == map.end() || target == map.end()) continue;
    if (source->second.type != l.source_type || target->second.type != l.target_type)
      return fail(move_undo_conflict());
    // A move deletes no relation link and no link of a card to itself, and of
    // the links of other cards only those the card's new type refuses.
    if (is_relation_field(l.row.field) || l.row.entity_id == l.row.target_id)
      return fail(move_undo_conflict());
    if (!converted.contains(l.row.entity_id) &&
        link_type_allowed(l.source_type, l.row.field, converted.at(l.row.target_id)))
      return fail(move_undo_conflict());
    if (auto ok =
            chapters_exist(conn, {l.row.from_chapter, l.row.until_chapter, l.row.replaces_chapter},
                           &move_undo_conflict);
        !ok)
      return fail(std::move(ok.error()));
    // IS lets an empty start chapter match NULL, where = would match nothing. A link found with
    // the same label is left as it stands; one with another label refuses the undo.
    auto label =
        db::query_text(conn,
                       "SELECT label FROM entity_links WHERE entity_id = ?1 AND field = ?2 "
                       "AND target_id = ?3 AND from_chapter IS ?4",
                       l.row.entity_id, l.row.field, l.row.target_id, l.row.from_chapter);
    if (!label) return fail(std::move(label.error()));
    if (*label) {
      if (**label != l.row.label) return fail(move_undo_conflict());
      continue;  // made again since
    }
    restore.push_back(&l);
  }

  for (const auto& m : undo.members) {
    // Without a conversion only the parent changed, so type, notes and fields are left alone.
    if (!m.conversion) {
      if (auto w = db::bind_and_run(conn.cached("UPDATE entities SET parent_id = ?2 WHERE id = ?1"),
                                    m.id, m.before_parent);
          !w)
        return fail(std::move(w.error()));
      continue;
    }
    if (auto w = db::bind_and_run(
            conn.cached("UPDATE entities SET type = ?2, notes = ?3, parent_id = ?4 WHERE id = ?1"),
            m.id, m.before_type, m.conversion->before_notes, m.before_parent);
        !w)
      return fail(std::move(w.error()));
    if (auto w = restore_entity_fields(conn, m.id, m.conversion->fields); !w)
      return fail(std::move(w.error()));
  }
  // Writes only the children that passed the tests above; one that has found another parent since
  // keeps it.
  for (const auto& d : reattach)
    if (auto w = db::bind_and_run(conn.cached("UPDATE entities SET parent_id = ?2 WHERE id = ?1"),
                                  d.id, d.parent_id);
        !w)
      return fail(std::move(w.error()));
  for (const auto* l : restore) {
    auto taken = db::exists(conn, "SELECT 1 FROM entity_links WHERE id=?1", l->row.id);
    if (!taken) return fail(std::move(taken.error()));
    // A link deleted as row 12 comes back as row 12 unless another link holds that id now; then no
    // id is passed on.
    std::optional<std::int64_t> id;
    if (!*taken) id = l->row.id;
    if (auto w = reinsert_entity_link_row(conn, l->row, id); !w) return fail(std::move(w.error()));
  }
  if (auto r = tx->commit(); !r) return fail(std::move(r.error()));
  return member_ids(undo.members);
}

}  // namespace quillstead::lore
