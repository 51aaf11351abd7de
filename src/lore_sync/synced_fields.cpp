/*
 * Compares the novel's snapshot with the draft at one episode and writes the differences as rows
 * starting there. write_synced_fields reads both sides and the rows in force before the first
 * write, so the comparison rests on the draft as it stood on entry. Each linked card then has its
 * fields and links written, and the relation edits follow. Both writers settle what the draft
 * already holds before inserting, and reach a stored row through find_equal_card_row. An error
 * ends the run at once without undoing earlier writes here, so that falls to the caller's
 * transaction.
 */
#include "lore_sync/synced_fields.h"

#include <algorithm>
#include <set>

#include "chapters/catalogue.h"
#include "lore/field_trash.h"
#include "lore_sync/sync.h"
#include "mentions/mentions.h"

namespace quillstead::lore_sync {
namespace {

// Finds the first row in force for a field or link. The pointer reaches into `state` and lives no
// longer than that vector. Rows with a target count as links and rows without one as plain fields,
// which keeps the two apart under the same key. One key can hold links to several cards, so a link
// must also match its target; for a field `target` is ignored.
const facts::FactRow* entry_of(const std::vector<facts::FactRow>& state, std::int64_t card,
                               std::string_view key, std::optional<std::int64_t> target,
                               bool link) {
  for (const auto& row : state)
    if (row.entity_id == card && row.key == key && row.target_id.has_value() == link &&
        (!link || row.target_id == target))
      return &row;
  return nullptr;
}

// `position` is the novel position that goes into from_dirad, not the episode's place in the
// draft; `id` is what from_chapter and until_chapter refer to.
struct Episode {
  std::int64_t draft_id, id, position;
};

db::Result<void> write_fields(db::Connection& conn, const Episode& ep, std::int64_t card_id,
                              const SnapshotCard* ours, const SnapshotCard& theirs,
                              const std::vector<facts::FactRow>& state, bool conversion) {
  return walk_differing(
      ours, theirs, &SnapshotCard::fields,
      [&](std::string_view key, const auto*, const auto* other) -> db::Result<void> {
        // The trash is asked first: without this return, a field the author threw away would gain
        // new rows from the novel.
        auto trashed = lore::card_field_in_trash(conn, card_id, key);
        if (!trashed) return std::unexpected(std::move(trashed.error()));
        if (*trashed) return {};
        const auto* entry = entry_of(state, card_id, key, std::nullopt, false);
        // In a catch-up, a row that already starts at this episode ends the work on its key before
        // the delete below can reach it.
        if (!conversion && entry && entry->from_chapter == ep.id) return {};
        // Only rows starting at this very episode go, so a repeated conversion does not pile up a
        // second set and rows from earlier episodes stay.
        if (auto r = db::execute(conn,
                                 "DELETE FROM entity_fields WHERE entity_id=?1 AND key=?2 AND "
                                 "from_chapter=?3",
                                 card_id, key, ep.id);
            !r)
          return r;
        if (other) {
          for (const auto& v : *other) {
            // New values go after the card's highest sort across all its keys: with a highest sort
            // of 4, two values get 5 and 6. A card without rows starts at 0.
            auto id = db::query_one(
                conn,
                "INSERT INTO entity_fields(entity_id,key,value,sort,from_chapter,timeline_color,"
                "timeline_note,from_dirad) VALUES(?1,?2,?3,(SELECT COALESCE(MAX(sort)+1,0) FROM "
                "entity_fields WHERE entity_id=?1),?4,?5,?6,?7) RETURNING id",
                [](const db::Statement& r) { return r.int64(0); }, card_id, key, v.value, ep.id,
                v.color, v.note, ep.position);
            if (!id) return std::unexpected(std::move(id.error()));
            // The affinity sits in a table of its own under the id the insert has just returned,
            // so the field row has to come first.
            if (v.affinity)
              if (auto r = db::execute(
                      conn, "INSERT INTO relation_note_affinities VALUES(?1,?2,?3)",
                      id->value_or(0), ep.draft_id, relations::affinity_word(*v.affinity));
                  !r)
                return r;
          }
        } else if (entry) {
          // The novel has no value here, so the older row is closed at the episode rather than
          // deleted, which keeps it for earlier episodes. If the row in force itself started at
          // this episode, the delete above has taken it and the lookup finds nothing.
          auto row = find_equal_card_row(*entry, conn);
          if (!row) return std::unexpected(std::move(row.error()));
          if (*row)
            return db::execute(conn, "UPDATE entity_fields SET until_chapter=?2 WHERE id=?1", **row,
                               ep.id);
        }
        return {};
      });
}

db::Result<void> write_links(db::Connection& conn, const Episode& ep, std::int64_t card_id,
                             const SnapshotCard* ours, const SnapshotCard& theirs,
                             const std::vector<facts::FactRow>& state,
                             const std::map<std::int64_t, std::int64_t>& by_key, bool conversion) {
  // `mine` decides what becomes of the draft's present link, `other` whether a new row is
  // inserted. Both name their target by novel key, which by_key turns into a draft card.
  return walk_differing(
      ours, theirs, &SnapshotCard::links,
      [&](std::string_view, const auto* mine, const auto* other) -> db::Result<void> {
        if (mine) {
          auto target = card_of(by_key, mine->target);
          const auto* entry =
              target ? entry_of(state, card_id, mine->field, target, true) : nullptr;
          if (entry) {
            // Returning here skips the insert as well, so a catch-up adds no second link beside
            // the episode's own.
            if (!conversion && entry->from_chapter == ep.id) return {};
            auto row = find_equal_card_row(*entry, conn);
            if (!row) return std::unexpected(std::move(row.error()));
            if (*row) {
              // The episode's own row is removed and written anew below if the novel still has the
              // link. An older row is closed only when the novel has dropped the link; when it
              // merely differs, the older row stays and a new one joins it.
              if (entry->from_chapter == ep.id) {
                if (auto r = db::execute(conn, "DELETE FROM entity_links WHERE id=?1", **row); !r)
                  return r;
              } else if (!other) {
                if (auto r = db::execute(
                        conn, "UPDATE entity_links SET until_chapter=?2 WHERE id=?1", **row, ep.id);
                    !r)
                  return r;
              }
            }
          }
        }
        if (!other) return {};
        auto target = card_of(by_key, other->target);
        // A link to a card with no counterpart in the draft has nothing to point at and is passed
        // over without an error.
        if (!target) return {};
        return db::execute(
            conn,
            "INSERT INTO entity_links(entity_id,field,target_id,label,sort,from_chapter,"
            "timeline_color,timeline_note,from_dirad,affinity,replaces_chapter,relation_basis) "
            "VALUES(?1,?2,?3,?4,(SELECT COALESCE(MAX(sort)+1,0) FROM entity_links WHERE "
            "entity_id=?1),?5,?6,?7,?8,?9,?10,?11)",
            card_id, other->field, *target, other->label, ep.id, other->color, other->note,
            ep.position, affinity_text(other->affinity), other->replaces_chapter,
            basis_text(other->basis));
      });
}

}  // namespace

// Finds the id by comparing contents. Columns that may be null are compared with IS, because `=`
// never matches a null. With equal rows of id 4, sort 2 and id 9, sort 5, a wanted sort of 2 picks
// id 4, while a wanted sort of 3 fits neither and picks id 9.
db::Result<std::optional<std::int64_t>> find_equal_card_row(const facts::FactRow& row,
                                                            db::Connection& conn) {
  auto id = [](const db::Statement& r) { return r.int64(0); };
  if (row.target_id)
    return db::query_one(
        conn,
        "SELECT id FROM entity_links WHERE entity_id=?1 AND field=?2 AND label=?3 AND "
        "from_chapter IS ?4 AND target_id=?5 AND until_chapter IS ?6 AND moved_unimplemented=?7 "
        "ORDER BY (sort=?8) DESC,id DESC LIMIT 1",
        id, row.entity_id, row.key, row.value, row.from_chapter, row.target_id, row.until_chapter,
        row.moved ? 1 : 0, row.sort);
  // The parameters keep the numbers of the link query; ?5 is the target, null on this path, so its
  // test holds.
  return db::query_one(
      conn,
      "SELECT id FROM entity_fields WHERE entity_id=?1 AND key=?2 AND value=?3 AND "
      "from_chapter IS ?4 AND ?5 IS NULL AND until_chapter IS ?6 AND moved_unimplemented=?7 "
      "ORDER BY (sort=?8) DESC,id DESC LIMIT 1",
      id, row.entity_id, row.key, row.value, row.from_chapter, row.target_id, row.until_chapter,
      row.moved ? 1 : 0, row.sort);
}

db::Result<void> write_synced_fields(db::Connection& conn, std::int64_t draft_id,
                                     std::int64_t episode_id, std::int64_t novel_position,
                                     const OriginMap& origins, const LoreSnapshot& novel,
                                     bool conversion) {
  auto theirs = remap_snapshot_to_episodes(conn, draft_id, novel);
  if (!theirs) return std::unexpected(std::move(theirs.error()));
  auto order = chapters::draft_chapter_ids(conn, draft_id);
  if (!order) return std::unexpected(std::move(order.error()));
  auto at = std::ranges::find(*order, episode_id);
  if (at == order->end()) return std::unexpected(AppError::chapter_not_found());
  // Positions count from 1, so the first episode in the draft's order gives 1. Both reads below
  // use the same position and so describe the same moment.
  const auto position = static_cast<std::uint64_t>(at - order->begin()) + 1;
  auto ours = cards_for_sync(conn, draft_id, position, origins);
  if (!ours) return std::unexpected(std::move(ours.error()));
  auto state = cards_as_of_chapter(conn, draft_id, position);
  if (!state) return std::unexpected(std::move(state.error()));
  const Episode ep{draft_id, episode_id, novel_position};
  for (const auto& [key, card] : theirs->cards) {
    auto card_id = card_of(origins.by_key, key);
    if (!card_id) continue;
    auto it = ours->cards.find(key);
    const SnapshotCard* mine = it == ours->cards.end() ? nullptr : &it->second;
    if (conversion)
      if (auto r = update_synced_card(conn, *card_id, origins.by_key, mine, card); !r) return r;
    if (auto r = write_fields(conn, ep, *card_id, mine, card, *state, conversion); !r) return r;
    if (auto r = write_links(conn, ep, *card_id, mine, card, *state, origins.by_key, conversion);
        !r)
      return r;
  }
  // Only pairs the novel has are visited, so an edit found in the draft alone is left as it is.
  // Equal states are skipped in both modes.
  for (const auto& [pair, state_of_pair] : theirs->relation_edits) {
    auto mine = ours->relation_edits.find(pair);
    if (mine != ours->relation_edits.end() && (mine->second == state_of_pair || !conversion))
      continue;
    // An actor without a card keeps its bare name. One with a card gets the draft's card id and
    // the novel's name for it, or an empty name if the snapshot lacks the card.
    auto stored = [&](const Actor& actor) {
      if (!actor.entity) return StoredActor{std::nullopt, actor.name};
      auto c = theirs->cards.find(*actor.entity);
      return StoredActor{card_of(origins.by_key, *actor.entity),
                         c == theirs->cards.end() ? std::string() : c->second.name};
    };
    auto actors = sync_actors_json(stored(state_of_pair.first), stored(state_of_pair.second));
    if (!actors) return std::unexpected(std::move(actors.error()));
    if (auto r = db::execute(conn,
                             "INSERT INTO relation_edits(actors,chapter_id,label,affinity) "
                             "VALUES(?1,?2,?3,?4)",
                             *actors, episode_id, state_of_pair.label, state_of_pair.affinity);
        !r)
      return r;
  }
  // Only a conversion calls update_synced_card, which can replace alias and exclude rows, so the
  // index is rebuilt only then, once, after the last card.
  if (conversion) return mentions::rebuild_mention_index(conn);
  return {};
}

}  // namespace quillstead::lore_sync
