/*
 * Merges the novel's setting into a screenplay draft, where the draft's own content takes
 * precedence and the novel fills in what is missing. The draft is read into a snapshot under
 * origin keys, after namesakes of novel cards have been adopted, and a copy of it is widened with
 * the novel's cards, fields, links, relation edits and weave items. The differences between the
 * two snapshots are then written back. Missing cards are inserted before anything that refers to
 * them, because parents, links and relation edits turn origin keys into card ids through the
 * by_key map that this step completes.
 */
#include "lore_sync/sync.h"

#include <unordered_map>
#include <unordered_set>

#include "facts/relation_values.h"
#include "mentions/mentions.h"

namespace quillstead::lore_sync {
namespace {

// A2: draft cards without origin that share a name with a novel card of
// the same type that has no copy yet stand for it from now on.
db::Result<void> adopt_by_name(db::Connection& conn, const LoreSnapshot& novel, OriginMap& origins,
                               CardMap& draft_cards) {
  // The candidates carry pointers to cards, so the first loop just records its picks and the maps
  // are changed in the second.
  auto candidates = unlinked_card_names(draft_cards);
  if (candidates.empty()) return {};
  std::set<std::int64_t> taken;
  std::vector<std::pair<std::int64_t, std::int64_t>> adopted;  // novel key, draft key
  for (const auto& [key, card] : novel.cards) {
    // by_key includes deleted cards, so a novel card whose copy was deleted counts as having one
    // and adopts no other.
    if (origins.by_key.contains(key)) continue;
    auto names = card_name_set(card);
    const UnlinkedCard* chosen = nullptr;
    for (const auto& item : candidates) {
      if (!matches_unlinked_card(taken, card, names, item)) continue;
      // The first match stands unless a later candidate bears exactly the novel card's name; that
      // one replaces it and ends the search. An exact name thus beats a match through an alias.
      if (!chosen) {
        chosen = &item;
      } else if (item.card->name == card.name) {
        chosen = &item;
        break;
      }
    }
    if (!chosen) continue;
    // Handed to the later matches, so that one draft card does not end up standing for two novel
    // cards.
    taken.insert(chosen->key);
    adopted.emplace_back(key, chosen->key);
  }
  for (const auto& [key, old_key] : adopted) {
    // An unlinked key is the negated card id: key -7 is card 7.
    std::int64_t card_id = -old_key;
    if (auto r =
            db::execute(conn, "UPDATE entities SET origin_entity_id=?1 WHERE id=?2", key, card_id);
        !r)
      return r;
    // origin_map_insert adds the new key but does not remove the old one, which would otherwise
    // still lead to the same card.
    origins.by_key.erase(old_key);
    origin_map_insert(origins, key, card_id);
    // Moves the map node under its new key without copying the card. The novel key had no entry in
    // by_key, so no card of the draft was using it.
    auto node = draft_cards.extract(old_key);
    node.key() = key;
    draft_cards.insert(std::move(node));
  }
  return {};
}

// A4: the rows of the draft that hold for the whole story.
constexpr std::string_view kUnboundedRows =
    "SELECT f.entity_id,f.key,f.value,f.sort,NULL,f.timeline_color,f.timeline_note,a.affinity,"
    "NULL,NULL FROM entity_fields f "
    "LEFT JOIN relation_note_affinities a ON a.field_id=f.id AND a.draft_id=?1 "
    "WHERE f.from_chapter IS NULL AND f.until_chapter IS NULL AND NOT f.moved_unimplemented "
    "UNION ALL "
    "SELECT l.entity_id,l.field,l.label,l.sort,l.target_id,l.timeline_color,l.timeline_note,"
    "l.affinity,l.replaces_chapter,l.relation_basis FROM entity_links l "
    "JOIN entities t ON t.id=l.target_id AND t.deleted_at IS NULL "
    "WHERE l.from_chapter IS NULL AND l.until_chapter IS NULL AND NOT l.moved_unimplemented "
    "ORDER BY 4";

// Reads fields and links in one pass ordered by sort, with columns that must stay in step between
// the two halves of the query and the indexes below. Field rows carry NULL as target, and their
// affinity comes from a side table by draft; links hold their own. Links to deleted cards are left
// out by the join. An affinity or basis that cannot be converted ends the walk with its error.
db::Result<void> read_unbounded_rows(db::Connection& conn, std::int64_t draft_id,
                                     const OriginMap& origins, CardMap& cards) {
  return db::for_each_row(
      conn, kUnboundedRows,
      [&](const db::Statement& r) -> std::expected<void, AppError> {
        facts::FactRow row;
        row.entity_id = r.int64(0);
        row.key = r.text(1);
        row.value = r.text(2);
        row.sort = r.int64(3);
        row.target_id = r.optional_int64(4);
        row.color = r.optional_text(5);
        row.note = r.optional_text(6);
        auto affinity = facts::affinity_from_sql(r, 7);
        if (!affinity) return std::unexpected(std::move(affinity.error()));
        row.relation_affinity = *affinity;
        row.replaces_chapter = r.optional_int64(8);
        auto basis = facts::relation_basis_from_sql(r, 9);
        if (!basis) return std::unexpected(std::move(basis.error()));
        row.relation_basis = *basis;
        place_card_row(cards, origins.by_id, row);
        return {};
      },
      draft_id);
}

bool same_endpoint(const weave::BeatEndpoint& a, const weave::BeatEndpoint& b) {
  return a.event == b.event && a.scene == b.scene && a.beat == b.beat;
}

// B3: the draft's items first, then the novel's that the draft lacks.
void merge_weave(WeaveSyncPart& merged, const WeaveSyncPart& novel) {
  // Items are matched by id alone: where both sides hold an id, the draft's version stays even if
  // the contents differ. The set is cleared between lists, so a track and a fact may share an id.
  std::unordered_set<std::string> ids;
  for (const auto& t : merged.tracks) ids.insert(t.id);
  for (const auto& t : novel.tracks)
    if (ids.insert(t.id).second) merged.tracks.push_back(t);
  ids.clear();
  for (const auto& f : merged.facts) ids.insert(f.id);
  for (const auto& f : novel.facts)
    if (ids.insert(f.id).second) merged.facts.push_back(f);
  // Holds pointers into merged.facts, so it has to be built after the last fact is appended; a
  // push_back could move the elements.
  std::unordered_map<std::string, const weave::Fact*> scenes;
  for (const auto& f : merged.facts)
    if (f.parent_id) scenes.emplace(f.id, &f);
  // An endpoint without a scene passes. One with a scene needs that scene in the merged facts,
  // under the same event and with the beat in it. The draft's version of a scene may have won over
  // the novel's and lack a beat that a novel link names.
  auto resolves = [&](const weave::BeatEndpoint& end) {
    if (!end.scene) return true;
    auto it = scenes.find(*end.scene);
    if (it == scenes.end() || *it->second->parent_id != end.event) return false;
    return std::ranges::any_of(it->second->beats,
                               [&](const weave::Beat& b) { return b.id == end.beat; });
  };
  ids.clear();
  for (const auto& l : merged.beat_links) ids.insert(l.id);
  for (const auto& l : novel.beat_links) {
    if (ids.contains(l.id)) continue;
    // The same two ends under another id count as the same link. Direction matters, so a link from
    // X to Y does not hide one from Y to X. Novel links added earlier in this loop are compared as
    // well.
    bool same_ends = std::ranges::any_of(merged.beat_links, [&](const weave::BeatLink& m) {
      return same_endpoint(m.from, l.from) && same_endpoint(m.to, l.to);
    });
    if (same_ends || !resolves(l.from) || !resolves(l.to)) continue;
    ids.insert(l.id);
    merged.beat_links.push_back(l);
  }
}

// B4: field names the author trashed on a card, while the card holds no
// field of that name again.
db::Result<std::unordered_map<std::int64_t, std::unordered_set<std::string>>> trash_names(
    db::Connection& conn) {
  // Keyed by card id, not by origin key, so the caller has to translate. The query looks at fields
  // of whatever chapter range: a row bound to one chapter is enough to keep the name off the list.
  std::unordered_map<std::int64_t, std::unordered_set<std::string>> out;
  auto walked = db::for_each_row(
      conn,
      "SELECT t.entity_id,t.name FROM card_field_trash t WHERE t.restored=0\n"
      "        AND NOT EXISTS(SELECT 1 FROM entity_fields f WHERE f.entity_id=t.entity_id AND "
      "trim(f.key)=t.name)",
      [&](const db::Statement& row) { out[row.int64(0)].insert(row.text(1)); });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

// With no draft card, the merged card's type decides alone.
bool link_single(const SnapshotLink& link, const SnapshotCard& merged, const SnapshotCard* draft) {
  if (single_link_field(merged.type, link.field)) return true;
  return draft && single_link_field(draft->type, link.field);
}

// Values take consecutive sorts from the given start: three values from 4 get 4, 5 and 6. The
// affinity lives in a side table under the new row's id and the draft, which is why the insert
// returns the id.
db::Result<void> insert_values(db::Connection& conn, std::int64_t draft_id, std::int64_t card_id,
                               std::string_view key, const std::vector<SnapshotFieldValue>& values,
                               std::int64_t sort) {
  for (const auto& v : values) {
    auto id = db::query_one(
        conn,
        "INSERT INTO entity_fields(entity_id,key,value,sort,timeline_color,timeline_note) "
        "VALUES (?1,?2,?3,?4,?5,?6) RETURNING id",
        [](const db::Statement& r) { return r.int64(0); }, card_id, key, v.value, sort++, v.color,
        v.note);
    if (!id) return std::unexpected(std::move(id.error()));
    if (v.affinity)
      if (auto r = db::execute(conn, "INSERT INTO relation_note_affinities VALUES(?1,?2,?3)",
                               id->value_or(0), draft_id, relations::affinity_word(*v.affinity));
          !r)
        return r;
  }
  return {};
}

// `fresh`: a card this sync made, which holds no rows but those written
// here, so its sorts are counted in memory rather than read (the fields
// table has no index by card).
db::Result<void> write_fields(db::Connection& conn, std::int64_t draft_id, std::int64_t card_id,
                              const SnapshotCard* draft, const SnapshotCard& merged, bool fresh) {
  // For a fresh card the sorts run on from one name to the next: two values and then three take 0
  // to 1 and 2 to 4.
  std::int64_t next_sort = 0;
  return walk_differing(
      draft, merged, &SnapshotCard::fields,
      [&](std::string_view key, const auto*, const auto* theirs) -> db::Result<void> {
        if (fresh) {
          if (!theirs) return {};
          auto r = insert_values(conn, draft_id, card_id, key, *theirs, next_sort);
          next_sort += static_cast<std::int64_t>(theirs->size());
          return r;
        }
        // Has to run before the delete, since it reads the place of the rows about to go. A name
        // whose rows sit at 3 and 4 is rewritten from 3, a new name on a card whose highest sort
        // is 6 starts at 7, and a card without fields starts at 0.
        auto sort0 = db::query_one(
            conn,
            "SELECT COALESCE(\n"
            "               (SELECT MIN(sort) FROM entity_fields WHERE entity_id=?1 AND key=?2 AND "
            "from_chapter IS NULL AND until_chapter IS NULL),\n"
            "               (SELECT MAX(sort)+1 FROM entity_fields WHERE entity_id=?1), 0)",
            [](const db::Statement& r) { return r.int64(0); }, card_id, key);
        if (!sort0) return std::unexpected(std::move(sort0.error()));
        // The rows of a name are replaced as a whole. Apart from the card and the name, the
        // conditions match those of kUnboundedRows, so rows bound to chapters, which the snapshot
        // did not read, survive.
        if (auto r = db::execute(conn,
                                 "DELETE FROM entity_fields WHERE entity_id=?1 AND key=?2 AND "
                                 "from_chapter IS NULL AND until_chapter IS NULL AND NOT "
                                 "moved_unimplemented",
                                 card_id, key);
            !r)
          return r;
        // The merged card no longer has the name, so the delete was the whole job.
        if (!theirs) return {};
        return insert_values(conn, draft_id, card_id, key, *theirs, sort0->value_or(0));
      });
}

db::Result<void> write_links(db::Connection& conn, std::int64_t card_id, const SnapshotCard* draft,
                             const SnapshotCard& merged,
                             const std::map<std::int64_t, std::int64_t>& by_key) {
  auto draft_link = [&](const std::string& key) -> const SnapshotLink* {
    if (!draft) return nullptr;
    auto it = draft->links.find(key);
    return it == draft->links.end() ? nullptr : &it->second;
  };
  auto merged_link = [&](const std::string& key) -> const SnapshotLink* {
    auto it = merged.links.find(key);
    return it == merged.links.end() ? nullptr : &it->second;
  };
  // The first pass clears links that differ. For a single-link field it removes the field's rows
  // whatever their target, otherwise just the row with this target. A target without a card id
  // binds NULL, which equals nothing. Links to deleted cards are spared, because the snapshot
  // never held them.
  auto removed = walk_differing(
      draft, merged, &SnapshotCard::links,
      [&](std::string_view, const auto* ours, const auto* theirs) -> db::Result<void> {
        const SnapshotLink& link = ours ? *ours : *theirs;
        bool single = link_single(link, merged, draft);
        return db::execute(
            conn,
            "DELETE FROM entity_links WHERE entity_id=?1 AND field=?2 AND (?3 OR target_id=?4)\n"
            "                 AND from_chapter IS NULL AND until_chapter IS NULL AND NOT "
            "moved_unimplemented\n"
            "                 AND EXISTS (SELECT 1 FROM entities WHERE id=target_id AND "
            "deleted_at IS NULL)",
            card_id, link.field, single ? 1 : 0, card_of(by_key, link.target));
      });
  if (!removed) return removed;
  for (const auto& [key, link] : merged.links) {
    if (const auto* ours = draft_link(key); ours && *ours == link) {
      bool single = link_single(link, merged, draft);
      // An unchanged link still has its row in a multi-link field and is skipped. In a single-link
      // field, a draft link that changed or vanished made the first pass clear the field,
      // unchanged links included, so those go on to be inserted again.
      bool all_kept = std::ranges::all_of(draft->links, [&](const auto& entry) {
        if (entry.second.field != link.field) return true;
        const auto* m = merged_link(entry.first);
        return m && *m == entry.second;
      });
      if (!single || all_kept) continue;
    }
    auto target = card_of(by_key, link.target);
    // A link is stored by card id, so one whose target key leads to no card is not written.
    if (!target) continue;
    // The sort is read anew for each insert, so added links line up behind the card's existing
    // ones, from 0 if it has none.
    if (auto r = db::execute(
            conn,
            "INSERT INTO entity_links(entity_id,field,target_id,label,sort,timeline_color,"
            "timeline_note,affinity,replaces_chapter,relation_basis)\n"
            "                 VALUES(?1,?2,?3,?4,(SELECT COALESCE(MAX(sort)+1,0) FROM "
            "entity_links WHERE entity_id=?1),?5,?6,?7,?8,?9)",
            card_id, link.field, *target, link.label, link.color, link.note,
            affinity_text(link.affinity), link.replaces_chapter, basis_text(link.basis));
        !r)
      return r;
  }
  return {};
}

db::Result<void> write_relation_edits(db::Connection& conn, const LoreSnapshot& draft,
                                      const LoreSnapshot& merged,
                                      const std::map<std::int64_t, std::int64_t>& by_key) {
  // A resolved actor has lost its name, so the current name is taken from the card again and the
  // origin key becomes the draft's card id. An actor known by name alone keeps that name and gets
  // no id.
  auto stored = [&](const Actor& actor) {
    if (!actor.entity) return StoredActor{std::nullopt, actor.name};
    std::string name;
    if (auto it = merged.cards.find(*actor.entity); it != merged.cards.end())
      name = it->second.name;
    else if (auto d = draft.cards.find(*actor.entity); d != draft.cards.end())
      name = d->second.name;
    return StoredActor{card_of(by_key, *actor.entity), std::move(name)};
  };
  for (const auto& [pair, state] : merged.relation_edits) {
    // The draft's own edit of a pair stands. Its edits were read without a scope, so a pair edited
    // just within chapters counts as missing here and receives the novel's edit.
    if (draft.relation_edits.contains(pair)) continue;
    auto actors = sync_actors_json(stored(state.first), stored(state.second));
    if (!actors) return std::unexpected(std::move(actors.error()));
    if (auto r =
            db::execute(conn, "INSERT INTO relation_edits(actors,label,affinity) VALUES(?1,?2,?3)",
                        *actors, state.label, state.affinity);
        !r)
      return r;
  }
  return {};
}

}  // namespace

// Overwrites the card's own columns and clears deleted_at, which brings a deleted copy back. A
// parent key that leads to no card is stored as NULL. A null `current` means the stored aliases
// and excludes are unknown, so both are rewritten.
db::Result<void> update_synced_card(db::Connection& conn, std::int64_t card_id,
                                    const std::map<std::int64_t, std::int64_t>& by_key,
                                    const SnapshotCard* current, const SnapshotCard& theirs) {
  std::optional<std::int64_t> parent;
  if (theirs.parent) parent = card_of(by_key, *theirs.parent);
  if (auto r = db::execute(conn,
                           "UPDATE entities SET type=?2,name=?3,notes=?4,source=?5,parent_id=?6,"
                           "overview_hidden=?7,deleted_at=NULL WHERE id=?1",
                           card_id, theirs.type, theirs.name, theirs.notes, theirs.source, parent,
                           theirs.overview_hidden ? 1 : 0);
      !r)
    return r;
  struct TextTable {
    std::string_view clear, insert;
    std::set<std::string> SnapshotCard::*set;
  };
  static constexpr std::array<TextTable, 2> tables = {{
      {"DELETE FROM entity_aliases WHERE entity_id=?1",
       "INSERT INTO entity_aliases(entity_id,alias) VALUES(?1,?2)", &SnapshotCard::aliases},
      {"DELETE FROM entity_excludes WHERE entity_id=?1",
       "INSERT INTO entity_excludes(entity_id,text) VALUES(?1,?2)", &SnapshotCard::excludes},
  }};
  for (const auto& t : tables) {
    // Equal sets cost no writes; a differing one is cleared and written whole, which also removes
    // entries that are gone.
    if (current && (*current).*t.set == theirs.*t.set) continue;
    if (auto r = db::execute(conn, t.clear, card_id); !r) return r;
    for (const auto& text : theirs.*t.set)
      if (auto r = db::execute(conn, t.insert, card_id, text); !r) return r;
  }
  return {};
}

// Writes as it goes and returns at the first error without undoing anything, so the caller's
// transaction has to roll back the part already written.
db::Result<OriginMap> sync_lore(db::Connection& conn, std::int64_t draft_id,
                                const LoreSnapshot& novel) {
  auto origins = entity_origin_map(conn, false);
  if (!origins) return std::unexpected(std::move(origins.error()));
  LoreSnapshot draft;
  {
    auto cards = read_cards_by_origin(conn, *origins);
    if (!cards) return std::unexpected(std::move(cards.error()));
    draft.cards = std::move(*cards);
  }
  // Adoption comes before the rows and relation edits are read, because both are filed through the
  // origin map. Read earlier, they would sit under the old negative keys and not meet the novel's.
  if (auto r = adopt_by_name(conn, novel, *origins, draft.cards); !r)
    return std::unexpected(std::move(r.error()));
  if (auto r = read_unbounded_rows(conn, draft_id, *origins, draft.cards); !r)
    return std::unexpected(std::move(r.error()));
  auto edits = read_relation_edit_state(conn, std::nullopt, *origins);
  if (!edits) return std::unexpected(std::move(edits.error()));
  draft.relation_edits = std::move(edits->states);
  auto woven = load_weave_for_sync(conn);
  if (!woven) return std::unexpected(std::move(woven.error()));
  draft.weave = std::move(*woven);

  // Replaced chapters must name the draft's episodes before the merge, since they are compared and
  // stored as part of a link.
  auto theirs = remap_snapshot_to_episodes(conn, draft_id, novel);
  if (!theirs) return std::unexpected(std::move(theirs.error()));
  LoreSnapshot merged = copy_lore_snapshot(draft);
  for (const auto& [key, card] : theirs->cards) {
    // try_emplace keeps what the draft has. A card on both sides gains just the field names and
    // links it lacks; its name, notes and aliases stay the draft's. If the draft holds one value
    // for a field and the novel two, the draft's single value remains.
    auto [at, fresh] = merged.cards.try_emplace(key, card);
    if (fresh) continue;
    for (const auto& [field, values] : card.fields) at->second.fields.try_emplace(field, values);
    for (const auto& [lk, link] : card.links) at->second.links.try_emplace(lk, link);
  }
  for (const auto& [pair, state] : theirs->relation_edits)
    merged.relation_edits.try_emplace(pair, state);
  merge_weave(merged.weave, theirs->weave);
  auto trashed = trash_names(conn);
  if (!trashed) return std::unexpected(std::move(trashed.error()));
  if (!trashed->empty())
    for (auto& [key, card] : merged.cards) {
      // The trash is listed by card id. A card about to be created has no id yet and so nothing in
      // the trash; for the others this keeps a field the author threw away from coming back with
      // the novel.
      auto id = card_of(origins->by_key, key);
      if (!id) continue;
      auto names = trashed->find(*id);
      if (names == trashed->end()) continue;
      std::erase_if(card.fields, [&](const auto& f) { return names->second.contains(f.first); });
    }

  std::unordered_set<std::int64_t> made;  // the cards C1 creates: no rows yet
  // A pass of its own, so that new cards have ids before one of them is named as a parent or link
  // target. Just the basic columns are set here; update_synced_card fills in the rest.
  for (const auto& [key, card] : merged.cards) {
    // A deleted copy is still in by_key, so it gets no second row and is revived further down.
    if (origins->by_key.contains(key)) continue;
    auto id = db::query_one(
        conn,
        "INSERT INTO entities(type,name,source,origin_entity_id) VALUES(?1,?2,?3,?4) RETURNING id",
        [](const db::Statement& r) { return r.int64(0); }, card.type, card.name, card.source,
        key > 0 ? std::optional<std::int64_t>(key) : std::nullopt);
    if (!id) return std::unexpected(std::move(id.error()));
    origins->by_key[key] = id->value_or(0);
    made.insert(id->value_or(0));
  }
  for (const auto& [key, card] : merged.cards) {
    auto d = draft.cards.find(key);
    const SnapshotCard* ours = d == draft.cards.end() ? nullptr : &d->second;
    if (ours && *ours == card) continue;
    // The pass above gave an id to each key that lacked one, so at() finds it.
    std::int64_t card_id = origins->by_key.at(key);
    const bool fresh = made.contains(card_id);
    // The card has a row but was not among the live ones, so it is a deleted copy. Its old
    // story-wide fields and links are unknown to the snapshot and would mix with the new ones, so
    // they go first.
    if (!ours && !fresh)
      for (std::string_view sql :
           {"DELETE FROM entity_fields WHERE entity_id=?1 AND from_chapter IS NULL AND "
            "until_chapter IS NULL AND NOT moved_unimplemented",
            "DELETE FROM entity_links WHERE entity_id=?1 AND from_chapter IS NULL AND "
            "until_chapter IS NULL AND NOT moved_unimplemented"})
        if (auto r = db::execute(conn, sql, card_id); !r) return std::unexpected(r.error());
    if (auto r = update_synced_card(conn, card_id, origins->by_key, ours, card); !r)
      return std::unexpected(std::move(r.error()));
    if (auto r = write_fields(conn, draft_id, card_id, ours, card, fresh); !r)
      return std::unexpected(std::move(r.error()));
    if (auto r = write_links(conn, card_id, ours, card, origins->by_key); !r)
      return std::unexpected(std::move(r.error()));
  }
  if (auto r = write_relation_edits(conn, draft, merged, origins->by_key); !r)
    return std::unexpected(std::move(r.error()));
  // The weave is replaced as a whole, and left untouched when the novel added nothing to it.
  if (!synced_weave_equal(draft.weave, merged.weave))
    if (auto r = replace_synced_weave(conn, merged.weave); !r)
      return std::unexpected(std::move(r.error()));
  // Runs once, after the last card write, and is skipped when the cards did not change.
  if (!card_map_equal(draft.cards, merged.cards))
    if (auto r = mentions::rebuild_mention_index(conn); !r)
      return std::unexpected(std::move(r.error()));
  // Read again because the map in hand is out of date: created cards were entered in by_key alone,
  // and revived ones are still listed in deleted_keys.
  return entity_origin_map(conn, false);
}

}  // namespace quillstead::lore_sync
