/*
 * Folds arcs into a kept arc, and reverses the fold from the record it produced. merge_arcs takes
 * one snapshot of the live tree, checks each source against it and lets fold_arc do the writes,
 * gathering one MergedArc per source. undo_arc_merge runs check_merge_undo over the whole record
 * before its first write, then puts arcs, chapters and sub-arcs back source by source. Each of the
 * two holds one transaction from its first read to the commit, and an early return leaves it
 * uncommitted. The JSON functions carry the record out and in; reading checks its shape, while
 * comparison with the book waits for the undo.
 */
#include "arcs/arc_merge.h"

#include <array>
#include <optional>
#include <unordered_set>

#include "analysis/change_status.h"
#include "json/fields.h"

namespace quillstead::arcs {

namespace {

// Main-draft chapters of an arc and of every arc hanging under it, deleted
// chapters and sub-arcs included.
constexpr std::string_view kFoldedChaptersQuery =
    "SELECT id, arc_id, arc_by_author FROM chapters WHERE draft_id = 1 AND "
    "(arc_id = ?1 OR arc_id IN (SELECT id FROM arcs WHERE parent_id = ?1))";
// A chapter of a sub-arc stays in its sub-arc, which moves as a whole.
constexpr std::string_view kMoveFoldedChapters =
    "UPDATE chapters SET arc_id = CASE WHEN arc_id = ?1 THEN ?2 ELSE arc_id END, "
    "arc_by_author = 1 WHERE draft_id = 1 AND "
    "(arc_id = ?1 OR arc_id IN (SELECT id FROM arcs WHERE parent_id = ?1))";
// Deleted sub-arcs move too, and RETURNING gives the ids that moved, which become the children of
// the record. It must run after the two chapter statements above, since they find sub-arcs by
// their old parent.
constexpr std::string_view kMoveChildren =
    "UPDATE arcs SET parent_id = ?2 WHERE parent_id = ?1 RETURNING id";

std::unexpected<AppError> lore(std::string_view text) {
  return std::unexpected(AppError::lore(std::string(text)));
}

// Works on the recorded chapter ids rather than on an arc, so it reaches the chapters wherever a
// fold or an undo has just put them. The first failure ends it.
db::Result<void> refresh_chapters(db::Connection& conn, const std::vector<ArcChange>& changes) {
  for (const auto& change : changes)
    if (auto r = ai::refresh_change_status(conn, change.chapter_id); !r)
      return std::unexpected(std::move(r.error()));
  return {};
}

// Folds one checked, live arc into the kept one and answers what it moved.
db::Result<MergedArc> fold_arc(db::Connection& conn, std::int64_t target_id, std::int64_t id) {
  MergedArc merged{id, {}, {}};
  // Read before the update, because the record needs the arc and the author flag each chapter had;
  // the update overwrites both.
  auto chapters = db::query_all(
      conn, kFoldedChaptersQuery,
      [](const db::Statement& row) {
        return ArcChange{row.int64(0), row.optional_int64(1), row.int64(2) != 0};
      },
      id);
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  merged.chapters = std::move(*chapters);
  if (auto r = db::execute(conn, kMoveFoldedChapters, id, target_id); !r)
    return std::unexpected(std::move(r.error()));
  auto children = db::query_all(
      conn, kMoveChildren, [](const db::Statement& row) { return row.int64(0); }, id, target_id);
  if (!children) return std::unexpected(std::move(children.error()));
  merged.children = std::move(*children);
  // The arc is emptied before it is deleted: its chapters and sub-arcs already belong to the kept
  // arc. That is why the chapters are refreshed by their recorded ids afterwards and not looked up
  // through this arc.
  if (auto r = soft_delete_arc(conn, id); !r) return std::unexpected(std::move(r.error()));
  if (auto r = refresh_chapters(conn, merged.chapters); !r)
    return std::unexpected(std::move(r.error()));
  return merged;
}

// An arc as stored, deleted or not. ArcTree lists live arcs only, so the undo cannot find its
// folded arcs there.
struct ArcRow {
  std::optional<std::int64_t> parent_id;
  bool deleted = false;
};

// An error is a failed read; a value holding none means that no arc has this id.
db::Result<std::optional<ArcRow>> arc_row(db::Connection& conn, std::int64_t id) {
  return db::query_one(
      conn, "SELECT parent_id, deleted_at IS NOT NULL FROM arcs WHERE id = ?1",
      [](const db::Statement& row) {
        return ArcRow{row.optional_int64(0), row.int64(1) != 0};
      },
      id);
}

// Whether the book still shows everything the record says the merge did,
// and the record is one a merge can have answered. Reads only.
db::Result<void> check_merge_undo(db::Connection& conn, const ArcMergeUndo& undo) {
  auto live = load_draft_arc_tree(conn, kMainDraft);
  if (!live) return std::unexpected(std::move(live.error()));
  const ArcNode* target = live->find(undo.target_id);
  if (!target) return lore(kMergeArcMissingText);
  if (undo.sources.empty()) return lore(kMergeTooFewText);
  // A target without a parent is a top arc, and its sources must then be top arcs as well;
  // otherwise all must be sub-arcs.
  const bool top_level = !target->parent_id;

  // Shared by all sources: the kept arc, the folded arcs and their children may each be named once
  // in the whole record. The same holds for chapters, since one listed twice would have two places
  // to return to.
  std::unordered_set<std::int64_t> arcs_seen{undo.target_id};
  std::unordered_set<std::int64_t> chapters_seen;
  for (const auto& source : undo.sources) {
    if (!arcs_seen.insert(source.id).second) return lore(kMergeSameLevelText);
    auto row = arc_row(conn, source.id);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return lore(kMergeArcMissingText);
    // Equality means different levels: for a top target top_level is true, and a source that has a
    // parent also gives true, so it is refused.
    if ((*row)->parent_id.has_value() == top_level) return lore(kMergeSameLevelText);
    // Live again means undone already or restored by hand; a sub-arc whose
    // top arc went away since would come back hidden.
    if (!(*row)->deleted) return lore(kMergeUndoStaleText);
    if ((*row)->parent_id && !live->find(*(*row)->parent_id)) return lore(kMergeUndoStaleText);
    if (!top_level && !source.children.empty()) return lore(kMergeUndoStaleText);

    // The arcs a recorded chapter of this source can have come from: the folded arc itself or one
    // of its sub-arcs.
    std::unordered_set<std::int64_t> own{source.id};
    for (auto child : source.children) {
      if (!arcs_seen.insert(child).second) return lore(kMergeUndoStaleText);
      auto child_row = arc_row(conn, child);
      if (!child_row) return std::unexpected(std::move(child_row.error()));
      // The sub-arc must still hang under the kept arc, where the fold left it. Its deletion mark
      // is not compared, because a fold moves deleted sub-arcs as well.
      if (!*child_row || (*child_row)->parent_id != undo.target_id)
        return lore(kMergeUndoStaleText);
      own.insert(child);
    }
    for (const auto& change : source.chapters) {
      if (!change.arc_id || !own.contains(*change.arc_id)) return lore(kMergeUndoStaleText);
      if (!chapters_seen.insert(change.chapter_id).second) return lore(kMergeUndoStaleText);
      // Where the fold left the chapter. With target 2, source 5 and child 8, a chapter recorded
      // in 5 must now be in 2, while one recorded in 8 must still be in 8.
      const std::int64_t left_in = *change.arc_id == source.id ? undo.target_id : *change.arc_id;
      // The author flag must be 1 whatever the record says, since the fold set it on each chapter
      // it touched. A chapter that has since been moved, or whose flag was cleared, makes the
      // record stale.
      auto still = db::exists(conn,
                              "SELECT 1 FROM chapters WHERE id = ?1 AND draft_id = 1 AND "
                              "arc_id = ?2 AND arc_by_author = 1",
                              change.chapter_id, left_in);
      if (!still) return std::unexpected(std::move(still.error()));
      if (!*still) return lore(kMergeUndoStaleText);
    }
  }
  return {};
}

}  // namespace

// Checks and folds alternate, so a bad id late in the list is met after earlier sources were
// already written. Those writes are not kept, because the commit comes after the last source.
std::expected<ArcMergeUndo, AppError> merge_arcs(db::Connection& conn, std::int64_t target_id,
                                                 std::span<const std::int64_t> source_ids) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto live = load_draft_arc_tree(conn, kMainDraft);
  if (!live) return std::unexpected(std::move(live.error()));
  const ArcNode* target = live->find(target_id);
  if (!target) return lore(kMergeArcMissingText);
  if (source_ids.empty()) return lore(kMergeTooFewText);
  const bool top_level = !target->parent_id;

  ArcMergeUndo undo{target_id, {}};
  // Starting with the target refuses folding an arc into itself by the same test that refuses an
  // id given twice.
  std::unordered_set<std::int64_t> seen{target_id};
  for (auto id : source_ids) {
    if (!seen.insert(id).second) return lore(kMergeSameLevelText);
    // Levels are judged on the arcs as they were before the first fold.
    const ArcNode* source = live->find(id);
    if (!source) return lore(kMergeArcMissingText);
    if (source->parent_id.has_value() == top_level) return lore(kMergeSameLevelText);
    auto merged = fold_arc(conn, target_id, id);
    if (!merged) return std::unexpected(std::move(merged.error()));
    undo.sources.push_back(std::move(*merged));
  }
  // The record is handed out once the commit has succeeded, so a caller never holds an undo for a
  // merge that failed.
  if (auto c = tx->commit(); !c) return std::unexpected(std::move(c.error()));
  return undo;
}

// The writes below match rows by id and do not look at how many they changed. They rely on
// check_merge_undo having found each arc and chapter in place within this same transaction.
std::expected<void, AppError> undo_arc_merge(db::Connection& conn, const ArcMergeUndo& undo) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  if (auto checked = check_merge_undo(conn, undo); !checked) return checked;
  for (const auto& source : undo.sources) {
    // The restoring step of mark_arcs_deleted, inside this transaction; the
    // checks above stand in for its own.
    if (auto r = db::execute(conn, "UPDATE arcs SET deleted_at = NULL WHERE id = ?1", source.id);
        !r)
      return r;
    // The recorded chapters have not returned yet, so this reaches chapters that already point at
    // the arc. The recorded ones are refreshed at the end of the loop.
    if (auto r = refresh_arc_chapters(conn, source.id); !r) return r;
    // Both the arc and the flag come from the record: a chapter that was not assigned by the
    // author goes from the 1 set by the fold back to 0.
    for (const auto& change : source.chapters)
      if (auto r = db::execute(conn,
                               "UPDATE chapters SET arc_id = ?2, arc_by_author = ?3 "
                               "WHERE id = ?1 AND draft_id = 1",
                               change.chapter_id, change.arc_id, change.author ? 1 : 0);
          !r)
        return r;
    for (auto child : source.children)
      if (auto r =
              db::execute(conn, "UPDATE arcs SET parent_id = ?2 WHERE id = ?1", child, source.id);
          !r)
        return r;
    // Refreshed last, when this source's chapters and sub-arcs are all back in place.
    if (auto r = refresh_chapters(conn, source.chapters); !r) return r;
  }
  return tx->commit();
}

// The keys must stay in step with read_arc_merge_undo, which requires each of them. The order of
// sources is kept as folded.
json::OrderedJson write_arc_merge_undo(const ArcMergeUndo& undo) {
  json::OrderedJson sources = json::OrderedJson::array();
  for (const auto& source : undo.sources) {
    json::OrderedJson merged = json::OrderedJson::object();
    merged["id"] = source.id;
    merged["chapters"] = arc_changes_json(source.chapters);
    merged["children"] = source.children;
    sources.push_back(std::move(merged));
  }
  json::OrderedJson out = json::OrderedJson::object();
  out["targetId"] = undo.target_id;
  out["sources"] = std::move(sources);
  return out;
}

std::expected<ArcMergeUndo, std::string> read_arc_merge_undo(const json::Json& value) {
  // Every key is required: the merge writes all three on every entry.
  static const auto kChange = [] {
    // The member is optional, so the key is made required by hand. A chapter without an arc is
    // still refused later, by check_merge_undo, since a fold records chapters that were in one.
    auto arc = json::field<&ArcChange::arc_id>("arcId");
    arc.required = true;
    return std::array{json::field<&ArcChange::chapter_id>("chapterId"), std::move(arc),
                      json::field<&ArcChange::author>("author")};
  }();
  // The tables nest as the record does: kUndo reads its sources through kMerged, which reads its
  // chapters through kChange. All are static, so the lambdas can use them without a capture.
  static const json::Field<MergedArc> kMerged[] = {
      json::field<&MergedArc::id>("id"),
      json::field_with<&MergedArc::chapters>("chapters",
                                             [](const json::Json& v) {
                                               return json::read_records<ArcChange>(
                                                   v, "struct ArcChange", kChange);
                                             }),
      json::field<&MergedArc::children>("children"),
  };
  static const json::Field<ArcMergeUndo> kUndo[] = {
      json::field<&ArcMergeUndo::target_id>("targetId"),
      json::field_with<&ArcMergeUndo::sources>("sources",
                                               [](const json::Json& v) {
                                                 return json::read_records<MergedArc>(
                                                     v, "struct MergedArc", kMerged);
                                               }),
  };
  // A record that reads well may still not fit the book; undo_arc_merge decides that.
  return json::read_record<ArcMergeUndo>(value, "struct ArcMergeUndo", kUndo);
}

}  // namespace quillstead::arcs
