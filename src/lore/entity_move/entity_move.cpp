/*
 * Turns a drop of cards into row updates and an undo record. The JSON readers build the sources
 * and the destination; apply_entity_move opens the transaction, loads all card states into a
 * working map and checks what the page sent. A hierarchy drop then goes to move_in_hierarchy, the
 * other kinds are planned in place. Both paths plan first, compare a redo or switch with its
 * record, write the rows and commit last, so a conflict is found before the first update.
 */
#include "lore/entity_move/entity_move.h"

#include <array>
#include <unordered_set>

#include "json/fields.h"
#include "lore/card_links.h"
#include "lore/card_types.h"
#include "lore/entity_move/type_effects.h"
#include "lore/type_change.h"

namespace quillstead::lore {

namespace {

using json::Json;
using json::OrderedJson;

// Passes over unknown keys. The array form is allowed for move sources only, which use rules of
// their own.
constexpr json::RecordRules kOpen{.closed = false, .sequence = false};

std::unexpected<AppError> fail(AppError e) { return std::unexpected(std::move(e)); }
std::unexpected<AppError> fail_lore(std::string_view text) {
  return std::unexpected(AppError::lore(std::string(text)));
}

// Gives back the value of `kind` when it is one of `tags`. Callers branch on the result without a
// fallback error, so a new tag needs its own branch there.
std::expected<std::string, std::string> tag_of(const Json& v, std::string_view what,
                                               std::initializer_list<std::string_view> tags) {
  if (!v.is_object()) return std::unexpected(json::unexpected_value_text(v, what, false));
  auto it = v.find("kind");
  if (it == v.end()) return std::unexpected(std::string("missing field `kind`"));
  if (it->is_string())
    for (auto tag : tags)
      if (it->get_ref<const std::string&>() == tag) return std::string(tag);
  if (!it->is_string())
    return std::unexpected(json::unexpected_value_text(*it, "a variant name", false));
  // The tags appear in the order given: "unknown variant `left`, expected one of `above`, `below`,
  // `remove`".
  std::string known;
  for (auto tag : tags) known += (known.empty() ? "`" : ", `") + std::string(tag) + "`";
  return std::unexpected("unknown variant `" + it->get<std::string>() + "`, expected one of " +
                         known);
}

std::expected<HierarchyPlacement, std::string> read_placement(const Json& v) {
  auto tag = tag_of(v, "a placement", {"above", "below", "remove"});
  if (!tag) return std::unexpected(std::move(tag.error()));
  HierarchyPlacement p;
  // Returns the placement as default-built, so Remove has to stay the default kind.
  if (*tag == "remove") return p;
  p.kind = *tag == "above" ? HierarchyPlacement::Kind::Above : HierarchyPlacement::Kind::Below;
  static const std::array fields = {json::field<&HierarchyPlacement::target_id>("targetId")};
  return json::read_record<HierarchyPlacement>(v, "a placement", fields, kOpen, p);
}

// One card's new parent, one statement per row.
std::expected<void, AppError> write_parent(db::Connection& conn, std::int64_t id,
                                           std::optional<std::int64_t> parent) {
  // An empty `parent` stores NULL, which puts the card at the top level.
  return db::bind_and_run(conn.cached("UPDATE entities SET parent_id = ?2 WHERE id = ?1"), id,
                          parent);
}

// Whether the card still shows what the member's move left behind.
bool shows_after(const EntityState& card, const Member& m) {
  return card.type == m.after_type && card.parent == m.after_parent;
}

// Changes parents only, never types. The drop is planned in both modes, solo and with the subtree:
// the requested plan is written, the other is kept in the undo record so that the page can offer
// the switch.
std::expected<EntityMoveResult, AppError> move_in_hierarchy(db::Connection& conn, WorkingMap& map,
                                                            db::Transaction& tx,
                                                            std::int64_t card_id,
                                                            const HierarchyPlacement& placement,
                                                            bool solo, const EntityMoveMode& mode) {
  // The parent each touched card ends with. A switch first enters the parents from before the last
  // move, and the new plan then overwrites some of them.
  std::map<std::int64_t, std::optional<std::int64_t>> final_parents;
  if (mode.kind == EntityMoveMode::Kind::Switch) {
    // Undo the last move in memory first; it must still stand in the book.
    const auto& r = mode.record;
    // Only a record of a hierarchy move that had a second mode can be switched; detached children
    // or removed links mark a type conversion.
    if (!r.mode_alternative || !r.detached.empty() || !r.links.empty())
      return fail(move_undo_conflict());
    std::unordered_set<std::int64_t> seen;
    for (const auto& m : r.members) {
      auto it = map.find(m.id);
      if (it == map.end() || !it->second.live) return fail(AppError::entity_not_found());
      // Besides standing where the move left it, a member must have kept its type and appear once
      // in the record.
      if (!shows_after(it->second, m) || m.before_type != m.after_type || m.conversion ||
          !seen.insert(m.id).second)
        return fail(move_undo_conflict());
      // Undone in the map only, so both plans below start from the tree as it was before the last
      // move.
      it->second.parent = m.before_parent;
      final_parents[m.id] = m.before_parent;
    }
  }
  auto requested = plan_hierarchy_move(map, card_id, placement, solo);
  if (!requested) return fail(std::move(requested.error()));
  auto other = plan_hierarchy_move(map, card_id, placement, !solo);
  if (!other) return fail(std::move(other.error()));
  std::optional<std::vector<Member>> alternative;
  // Offered only when the other mode would change something and differs from the requested plan. A
  // card without children gives equal plans, so there is nothing to switch to.
  if (!other->empty() && *other != *requested) alternative = std::move(*other);

  if (mode.kind == EntityMoveMode::Kind::Redo) {
    const auto& r = mode.record;
    // The plan made now must equal the record in full, including its alternative; any relevant
    // change in the tree since then shows up as a difference.
    if (*requested != r.members || r.mode_alternative != alternative || !r.detached.empty() ||
        !r.links.empty())
      return fail(move_undo_conflict());
  } else if (mode.kind == EntityMoveMode::Kind::Switch) {
    const auto& r = mode.record;
    // A switch swaps the two plans: the record's alternative must be what is requested now, and
    // its members must be the new alternative. The optional was checked before the undo above.
    if (*r.mode_alternative != *requested || !alternative || *alternative != r.members)
      return fail(move_undo_conflict());
  }

  // Say card 7 with child 8 went solo from parent 1 to 2, so 8 moved up to 1. Switching plans only
  // 7 under 2; 8 keeps the undone value and returns below 7.
  for (const auto& m : *requested) final_parents[m.id] = m.after_parent;
  std::set<std::int64_t> ids;
  for (const auto& [id, parent] : final_parents) {
    map.at(id).parent = parent;
    ids.insert(id);
  }
  // Checked with all new parents in the map, so the final tree is judged and not a half-made one.
  if (auto ok = check_working_hierarchy(map, ids); !ok) return fail(std::move(ok.error()));
  // IS NOT also compares NULL, where <> would match no row. Cards that a switch leaves where they
  // already are get no update.
  for (const auto& [id, parent] : final_parents)
    if (auto r = db::bind_and_run(
            conn.cached("UPDATE entities SET parent_id = ?2 WHERE id = ?1 AND parent_id IS NOT ?2"),
            id, parent);
        !r)
      return fail(std::move(r.error()));
  if (auto r = tx.commit(); !r) return fail(std::move(r.error()));

  EntityMoveResult out;
  // Has to come before the record is built, which moves the plan away.
  out.moved_ids = member_ids(*requested);
  out.can_switch_mode = alternative.has_value();
  if (!requested->empty())
    out.undo = EntityMoveUndo{std::move(*requested), {}, {}, std::move(alternative)};
  return out;
}

// Reads card `id` and its own links, works out its converted notes, and puts
// the links the conversion deletes into `removed`; the backlinks the new type
// refuses from cards that do not convert themselves go there too, counted.
std::expected<Conversion, AppError> convert_card(db::Connection& conn, std::int64_t id,
                                                 const std::string& new_type,
                                                 const ChangingSet& changing,
                                                 RemovedLinkMap& removed,
                                                 std::int64_t& backlinks_removed) {
  auto card = load_entity_card(conn, id, true);
  if (!card) return fail(std::move(card.error()));
  auto own = load_card_link_rows(conn, " WHERE entity_id = ?1 ORDER BY sort, id", id);
  if (!own) return fail(std::move(own.error()));
  // The same list goes into the notes text and into the removal, so the links described are the
  // ones deleted.
  auto dropped = non_relation_links(*own);
  auto notes = describe_type_change_effects(conn, *card, dropped);
  if (!notes) return fail(std::move(notes.error()));
  collect_removed_links(removed, dropped);
  auto refused = backlinks_rejected_by_type(conn, id, new_type);
  if (!refused) return fail(std::move(refused.error()));
  // With cards 3 and 4 converting and 9 not, a refused link from 9 to 3 is removed and counted
  // here, while one from 4 to 3 is skipped.
  for (const auto& row : *refused) {
    if (changing.contains(row.entity_id)) continue;  // goes with that card's own conversion
    collect_removed_links(removed, {row});
    ++backlinks_removed;
  }
  // The fields are moved out last, after the notes text has been made from the whole card.
  Conversion c{card->notes, std::move(*notes), std::move(card->fields)};
  // The record keeps the fields without this text, so it plays no part when a redo compares
  // members.
  for (auto& f : c.fields) f.from_title.clear();
  return c;
}

}  // namespace

std::expected<std::vector<EntityMoveSource>, std::string> read_move_sources(const Json& v) {
  static const std::array fields = {
      json::field<&EntityMoveSource::id>("id"),
      json::field<&EntityMoveSource::type>("type"),
  };
  return json::read_records<EntityMoveSource>(v, "a moved card", fields,
                                              {.closed = false, .sequence = true});
}

std::expected<EntityMoveDestination, std::string> read_move_destination(const Json& v) {
  auto tag = tag_of(v, "a destination", {"parent", "top", "type", "hierarchy"});
  if (!tag) return std::unexpected(std::move(tag.error()));
  using D = EntityMoveDestination;
  D d;
  // The default kind is Top, so there is nothing left to read.
  if (*tag == "top") return d;
  if (*tag == "parent") {
    d.kind = D::Kind::Parent;
    static const std::array fields = {
        json::field<&D::parent_id>("parentId"),
        json::field<&D::type>("type"),
        json::optional_field<&D::allow_type_change>("allowTypeChange"),
    };
    return json::read_record<D>(v, "a destination", fields, kOpen, d);
  }
  if (*tag == "type") {
    d.kind = D::Kind::Type;
    static const std::array fields = {json::field<&D::type>("type")};
    return json::read_record<D>(v, "a destination", fields, kOpen, d);
  }
  // Only "hierarchy" is left, since tag_of refuses any tag outside its list.
  d.kind = D::Kind::Hierarchy;
  static const std::array fields = {
      json::field_with<&D::placement>("placement", read_placement),
      json::optional_field<&D::solo>("solo"),
  };
  return json::read_record<D>(v, "a destination", fields, kOpen, d);
}

// Starts at `parent_id` itself, so a drop onto a moved card is caught too. With 1 above 2 above 3
// and card 1 moved, destination 3 walks 3, 2, 1 and gives true. `met` ends the walk if stored
// parents form a loop.
bool destination_inside_moved(const WorkingMap& map, const std::set<std::int64_t>& moved,
                              std::int64_t parent_id) {
  std::unordered_set<std::int64_t> met;
  for (std::optional<std::int64_t> at = parent_id; at;) {
    if (moved.contains(*at)) return true;
    auto it = map.find(*at);
    if (it == map.end() || !met.insert(*at).second) return false;
    at = it->second.parent;
  }
  return false;
}

std::expected<EntityMoveResult, AppError> apply_entity_move(
    db::Connection& conn, const std::vector<EntityMoveSource>& sources,
    const EntityMoveDestination& destination, const EntityMoveMode& mode) {
  using D = EntityMoveDestination;
  if (sources.empty()) return fail_lore("请先选中要移动的设定");
  // Begun before the states are loaded, so that no other writer can change the book between the
  // checks and the updates.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  auto loaded = load_entity_states(conn);
  if (!loaded) return fail(std::move(loaded.error()));
  WorkingMap& map = *loaded;

  std::set<std::int64_t> moved;
  for (const auto& s : sources) {
    if (auto ok = check_entity_type(conn, s.type); !ok) return fail(std::move(ok.error()));
    auto it = map.find(s.id);
    if (it == map.end() || !it->second.live) return fail(AppError::entity_not_found());
    if (it->second.type != s.type) return fail_lore(kDraggedTypeChangedText);
    // The set merges repeated sources and fixes ascending id order. Members are built in that
    // order, which lets a redo compare them one by one.
    moved.insert(s.id);
  }
  if (destination.kind == D::Kind::Hierarchy) {
    // Counts the sources as sent, so the same card given twice is refused as well.
    if (sources.size() != 1) return fail_lore("请一次调整一个层级节点");
    return move_in_hierarchy(conn, map, *tx, sources.front().id, destination.placement,
                             destination.solo, mode);
  }
  // Only hierarchy drops have a second mode.
  if (mode.kind == EntityMoveMode::Kind::Switch) return fail(move_undo_conflict());

  // Stays empty for the top level, where cards keep their types.
  std::optional<std::string> new_type;
  if (destination.kind == D::Kind::Parent) {
    if (auto ok = check_entity_type(conn, destination.type); !ok)
      return fail(std::move(ok.error()));
    auto parent = map.find(destination.parent_id);
    if (parent == map.end() || !parent->second.live) return fail(AppError::entity_not_found());
    if (parent->second.type != destination.type)
      return fail_lore("目标设定的类型已经变了，请重新拖放");
    if (destination_inside_moved(map, moved, destination.parent_id))
      return fail_lore("不能移到所选设定或它的下级下面");
    // A card of another type is converted only when the page has allowed it; otherwise the whole
    // drop is refused.
    if (!destination.allow_type_change && any_type_differs(moved, map, destination.type))
      return fail_lore("上级只能是同一类的设定");
    new_type = destination.type;
  } else if (destination.kind == D::Kind::Type) {
    if (auto ok = check_entity_type(conn, destination.type); !ok)
      return fail(std::move(ok.error()));
    new_type = destination.type;
  }
  const ChangingSet changing = ids_changing_type(moved, map, new_type);

  EntityMoveResult out;
  out.changed_types = static_cast<std::int64_t>(changing.size());
  std::vector<Member> members;
  RemovedLinkMap removed;
  // Empty for Top and Type, so a card moved by either ends at the top level unless it keeps its
  // parent.
  const std::optional<std::int64_t> to_parent =
      destination.kind == D::Kind::Parent ? std::optional(destination.parent_id) : std::nullopt;
  for (auto id : moved) {
    const EntityState& card = map.at(id);
    if (changing.contains(id)) {
      // Dereferencing new_type relies on `changing` being empty when no new type was given.
      auto conversion = convert_card(conn, id, *new_type, changing, removed, out.backlinks_removed);
      if (!conversion) return fail(std::move(conversion.error()));
      // A parent that converts too is kept, so a selected branch stays together. If 1 and its
      // child 2 both convert under 9, 1 goes below 9 and 2 stays below 1.
      auto kept = parent_if_changing(card.parent, changing);
      members.push_back(
          {id, card.parent, kept ? kept : to_parent, card.type, *new_type, std::move(*conversion)});
      continue;
    }
    if (destination.kind == D::Kind::Type) continue;     // already of that type
    if (has_moved_ancestor(map, card, moved)) continue;  // travels below that card
    // A card with a live parent moves unless it is already directly below the target. One without
    // a live parent already counts as top-level, so it moves only for a Parent drop; a stored id
    // of a deleted parent is left alone on a Top drop.
    bool moves = live_parent(card.parent, map)
                     ? !(destination.kind == D::Kind::Parent && card.parent == to_parent)
                     : destination.kind == D::Kind::Parent;
    if (moves) members.push_back({id, card.parent, to_parent, card.type, card.type, std::nullopt});
  }
  auto detached = children_to_detach(map, changing, new_type);
  // Needs the loop above to be finished, since each conversion adds to `removed`.
  auto links = removed_link_records(removed, map);

  if (mode.kind == EntityMoveMode::Kind::Redo) {
    const auto& r = mode.record;
    // An empty plan means nothing is left to redo, and an alternative belongs to hierarchy
    // records, which take the other path. Every list has to match before the first write.
    if (members.empty() || members != r.members || detached != r.detached ||
        !removed_links_equal(links, r.links) || r.mode_alternative)
      return fail_lore(kMoveRedoConflictText);
  }

  for (const auto& m : members) {
    std::expected<void, AppError> w;
    if (m.conversion) {
      w = db::bind_and_run(
          conn.cached("UPDATE entities SET type = ?2, notes = ?3, parent_id = ?4 WHERE id = ?1"),
          m.id, m.after_type, m.conversion->after_notes, m.after_parent);
      // The field rows can go because their content is in the new notes and in the undo record.
      // `w` keeps the update's error if that failed.
      if (w)
        w = db::bind_and_run(conn.cached("DELETE FROM entity_fields WHERE entity_id = ?1"), m.id);
    } else {
      w = write_parent(conn, m.id, m.after_parent);
    }
    if (!w) return fail(std::move(w.error()));
  }
  // These children keep their type while their parent changes, so they go to the top level.
  for (const auto& d : detached)
    if (auto w = write_parent(conn, d.id, std::nullopt); !w) return fail(std::move(w.error()));
  // Holds both the converted cards' own links and the refused links of other cards.
  for (const auto& l : links)
    if (auto w = db::bind_and_run(conn.cached("DELETE FROM entity_links WHERE id = ?1"), l.row.id);
        !w)
      return fail(std::move(w.error()));
  if (auto r = tx->commit(); !r) return fail(std::move(r.error()));

  // Read before the record takes the members over.
  out.moved_ids = member_ids(members);
  if (!members.empty())
    out.undo = EntityMoveUndo{std::move(members), std::move(detached), std::move(links), {}};
  return out;
}

OrderedJson entity_move_result_json(const EntityMoveResult& result) {
  OrderedJson o = OrderedJson::object();
  o["movedIds"] = result.moved_ids;
  o["changedTypes"] = result.changed_types;
  o["backlinksRemoved"] = result.backlinks_removed;
  // Null when nothing moved, so a page can tell an empty move from one it can take back.
  o["undo"] = result.undo ? write_move_undo(*result.undo) : OrderedJson(nullptr);
  if (result.can_switch_mode) o["canSwitchMode"] = true;
  return o;
}

}  // namespace quillstead::lore
