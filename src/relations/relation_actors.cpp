/*
 * Pins people who are known only by a written name in plans and edits to their card, then folds
 * the edits into the card links. rename_in_relation_actors gathers the rows, resolves their names
 * through the roster as it stands before the rename, and writes back the rows it changed.
 * load_aligned_roster does the folding alone and returns the roster it used.
 */
#include "relations/relation_actors.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "json/value.h"
#include "relations/fold.h"

namespace quillstead::relations {

namespace {

struct ActorRow {
  bool edit = false;  // relation_edits, else relation_plans
  std::int64_t id = 0;
  std::array<RelationPersonRef, 2> actors;
};

// The person an actor stands for; one that does not resolve stands for its
// written name (or its card id), as the relation pages read it.
std::string lenient_key(const PersonRoster& roster, const RelationPersonRef& ref) {
  if (auto resolved = resolve_person_ref(roster, ref)) return resolved->key;
  if (ref.entity_id) return "person:" + std::to_string(*ref.entity_id);
  return "name:" + name_key(ref.name);
}

}  // namespace

std::expected<void, AppError> rename_in_relation_actors(db::Connection& conn,
                                                        std::int64_t card_id) {
  // Every row is read (and must read) before any is written.
  std::vector<ActorRow> rows;
  // Rows whose two actors both carry a card id are left out, having nothing to pin. The leading 0
  // or 1 tells the tables apart, since a plan and an edit may have the same id.
  auto walked = db::for_each_row(
      conn,
      "SELECT 0, id, actors FROM relation_plans WHERE json_extract(actors, '$[0].entityId') IS "
      "NULL OR json_extract(actors, '$[1].entityId') IS NULL UNION ALL SELECT 1, id, actors FROM "
      "relation_edits WHERE json_extract(actors, '$[0].entityId') IS NULL OR "
      "json_extract(actors, '$[1].entityId') IS NULL",
      [&](const db::Statement& row) -> std::expected<void, AppError> {
        const bool edit = row.int64(0) == 1;
        auto actors = parse_relation_actors(2, row.text(2));
        if (!actors) return std::unexpected(std::move(actors.error()));
        rows.push_back({edit, row.int64(1), std::move(*actors)});
        return {};
      });
  if (!walked) return walked;

  // Loaded while the card still has its old name; after the rename, the written name might no
  // longer resolve to it.
  auto roster = load_person_roster(conn, false);
  if (!roster) return std::unexpected(std::move(roster.error()));
  for (auto& row : rows) {
    // A pair that names one person twice is not the rename's to untangle.
    if (lenient_key(**roster, row.actors[0]) == lenient_key(**roster, row.actors[1])) continue;
    bool pinned = false;
    for (auto& actor : row.actors) {
      if (actor.entity_id) continue;
      auto resolved = resolve_person_ref(**roster, actor);
      // A person resolved without a card has an empty entity_id, which compares unequal to the
      // card id and is skipped as well.
      if (!resolved || resolved->entity_id != card_id) continue;
      actor.entity_id = card_id;
      pinned = true;
    }
    if (!pinned) continue;
    auto text = relation_actors_json(row.actors);
    if (!text) return std::unexpected(std::move(text.error()));
    auto updated = db::execute(conn,
                               row.edit ? "UPDATE relation_edits SET actors = ?1 WHERE id = ?2"
                                        : "UPDATE relation_plans SET actors = ?1 WHERE id = ?2",
                               *text, row.id);
    if (!updated) return updated;
  }
  // Comes after the updates, so the fold reads the edits with their new card ids.
  auto folded = align_relation_links(conn, **roster);
  if (!folded) return std::unexpected(std::move(folded.error()));
  return {};
}

std::expected<std::shared_ptr<PersonRoster>, AppError> load_aligned_roster(db::Connection& conn) {
  auto roster = load_person_roster(conn, false);
  if (!roster) return std::unexpected(std::move(roster.error()));
  auto folded = align_relation_links(conn, **roster);
  if (!folded) return std::unexpected(std::move(folded.error()));
  return roster;
}

}  // namespace quillstead::relations
