/*
 * Reverts a scan batch by turning each undo entry's before and after rows into the JSON record
 * that restore_relation_rows takes. The entries run from last to first inside one transaction,
 * each under its own savepoint, so a refused entry is rolled back alone and the others stand. The
 * caller's list is cleared only after the commit, which leaves it intact when the undo fails.
 */
#include <algorithm>
#include <set>

#include "commands/relations/scan_commands.h"
#include "relations/words.h"
#include "results/relation_changes.h"

namespace quillstead::commands {

namespace {

namespace rel = quillstead::relations;
namespace results = ai::results;
using json::Json;

// An absent value becomes JSON null, so the key stays in the row.
Json optional_id(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(); }
Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(); }

// A link row in the column form the row restore compares and writes back.
Json link_json(const rel::LinkRow& row) {
  return {
      {"id", row.id},
      {"entityId", row.entity_id},
      {"field", row.field},
      {"targetId", row.target_id},
      {"label", row.label},
      {"sort", row.sort},
      {"fromChapter", optional_id(row.from_chapter)},
      {"untilChapter", optional_id(row.until_chapter)},
      {"affinity", row.affinity ? Json(std::string(rel::affinity_word(*row.affinity))) : Json()},
      {"replacesChapter", optional_id(row.replaces_chapter)},
      {"relationBasis",
       row.relation_basis ? Json(std::string(rel::word_of(*row.relation_basis))) : Json()},
      {"timelineNote", optional_text(row.note)},
      {"timelineColor", optional_text(row.color)},
      {"movedUnimplemented", row.moved ? 1 : 0},
      {"fromDirad", optional_id(row.from_dirad)}};
}

// Absent affinity and replaces are written as null, but wordings is left out altogether when the
// row has none.
Json edit_json(const rel::UnresolvedEditRow& row) {
  Json edit = {
      {"id", row.id},
      {"actors", row.actors},
      {"label", row.label},
      {"affinity", row.affinity ? Json(std::string(rel::affinity_word(*row.affinity))) : Json()},
      {"replaces", optional_id(row.replaces)}};
  if (row.wordings) edit["wordings"] = *row.wordings;
  return edit;
}

// Converts one side of a change, before or after, chapter by chapter in the order given.
std::vector<results::RelationChapterRows> scopes_of(
    const std::vector<rel::PairRowsAtChapter>& scopes) {
  std::vector<results::RelationChapterRows> out;
  for (const auto& scope : scopes) {
    // The restore reads a pair's scopes that hold rows; an empty one stands
    // for no rows there.
    if (scope.links.empty() && scope.unresolved.empty()) continue;
    results::RelationChapterRows rows;
    rows.chapter_id = scope.chapter_id;
    // In the order the row restore reads a pair's links back: by row id.
    std::vector<const rel::LinkRow*> links;
    // Sorts pointers, so the recorded scope keeps its own order: links with ids 9 and 4 are
    // written as 4, 9.
    for (const auto& l : scope.links) links.push_back(&l);
    std::ranges::sort(links, {}, &rel::LinkRow::id);
    for (const auto* l : links) rows.links.push_back(link_json(*l));
    for (const auto& e : scope.unresolved) rows.unresolved.push_back(edit_json(e));
    out.push_back(std::move(rows));
  }
  return out;
}

// The two actors keep their positions, each with its name and entity id.
results::RelationChange restore_record_of(const rel::RelationChange& change) {
  results::RelationChange out;
  for (std::size_t i = 0; i < 2; ++i)
    out.actors[i] = {change.actors[i].name, change.actors[i].entity_id};
  out.before = scopes_of(change.before);
  out.after = scopes_of(change.after);
  return out;
}

}  // namespace

std::expected<std::pair<std::uint64_t, std::uint64_t>, AppError> undo_scan_batch(
    db::Connection& conn, std::vector<work::ScanUndoEntry>& undo) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  using Key = std::pair<std::string, std::optional<std::int64_t>>;
  std::set<Key> restored;
  std::set<Key> skipped;
  // Later entries may build on rows that earlier ones wrote, so the newest is taken back first.
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
    if (auto r = conn.exec("SAVEPOINT relation_scan_undo"); !r)
      return std::unexpected(std::move(r.error()));
    auto done = results::restore_relation_rows(conn, restore_record_of(it->undo));
    Key key{it->key_text, it->key_chapter};
    if (done) {
      if (auto r = conn.exec("RELEASE relation_scan_undo"); !r)
        return std::unexpected(std::move(r.error()));
      restored.insert(std::move(key));
      continue;
    }
    // Everything the entry changed goes back, whatever the failure.
    (void)conn.exec("ROLLBACK TO relation_scan_undo");
    (void)conn.exec("RELEASE relation_scan_undo");
    // Only a Lore error means this entry is skipped. Any other kind ends the undo before the
    // commit, with the list untouched.
    if (done.error().kind() != AppError::Kind::Lore)
      return std::unexpected(std::move(done.error()));
    skipped.insert(std::move(key));
  }
  if (auto committed = tx->commit(); !committed)
    return std::unexpected(std::move(committed.error()));
  std::uint64_t restored_count = 0;
  // A key with both outcomes counts as skipped only: A restored, A skipped and B restored give (1,
  // 1).
  for (const auto& key : restored)
    if (!skipped.contains(key)) ++restored_count;
  undo.clear();
  return std::pair{restored_count, static_cast<std::uint64_t>(skipped.size())};
}

}  // namespace quillstead::commands
