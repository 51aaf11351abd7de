/*
 * Cuts a multi-draft book into single-draft files by copying everything and deleting what does not
 * belong. For each listed draft, move_drafts_to_companions has build_companion snapshot the
 * committed book into a temporary file, prune it, optionally refresh its cards, check it and move
 * it into place; only then is the book itself pruned. Both sides go through prune_to_draft, whose
 * flags tell a companion from the book. The book's changes sit in one transaction while the copies
 * are read through a second, read-only connection. The file guards outlive that transaction, so
 * companions are kept only once the commit has succeeded.
 */
#include "work/draft_split.h"

#include <optional>
#include <string>
#include <vector>

#include "mentions/mentions.h"
#include "work/book_state.h"
#include "work/companion.h"
#include "work/connection.h"
#include "work/draft_companion.h"
#include "work/drafts.h"
#include "work/paths.h"

namespace quillstead::work {

namespace fs = std::filesystem;

namespace {

// Reported with the integrity error when a companion has lost chapters or either file has dangling
// references.
constexpr std::int32_t kIntegrityVersion = 51;

// Holds the one process-wide sync function, created empty on first use. Nothing here locks it, so
// it has to be installed before any move that may run at the same time.
CompanionSettingSync& installed_setting_sync() {
  static CompanionSettingSync sync;
  return sync;
}

// Identifies a field by card, key and value instead of by its id, because the sync replaces the
// field rows and the old ids may no longer exist.
struct NoteAffinity {
  std::int64_t entity_id;
  std::string key, value, affinity;
};

// The relation notes of the draft's whole-story fields, read before the
// fields are replaced, so that the notes can find their fields again.
std::expected<std::vector<NoteAffinity>, AppError> read_note_affinities(db::Connection& conn,
                                                                        std::int64_t draft_id) {
  // The rowid order lets the restore replay the notes as they were first written. The chapter
  // bounds of a field are not read here; restore_note_affinities applies that condition when it
  // looks the field up again.
  return db::query_all(
      conn,
      "SELECT f.entity_id,f.key,f.value,a.affinity FROM relation_note_affinities a JOIN "
      "entity_fields f ON f.id=a.field_id WHERE a.draft_id=?1 ORDER BY a.rowid",
      [](const db::Statement& r) {
        return NoteAffinity{r.int64(0), r.text(1), r.text(2), r.text(3)};
      },
      draft_id);
}

// Each note is attached to the whole-story fields that match it after the sync. If the novel's
// value has changed, the SELECT yields no row and the note is dropped without an error.
std::expected<void, AppError> restore_note_affinities(db::Connection& conn, std::int64_t draft_id,
                                                      const std::vector<NoteAffinity>& rows) {
  auto tx = db::Transaction::begin_deferred(conn, db::Deferred::PrivateFile);
  if (!tx) return std::unexpected(tx.error());
  for (const auto& row : rows)
    if (auto r = db::execute(
            conn,
            "INSERT OR REPLACE INTO relation_note_affinities(field_id,draft_id,affinity) SELECT "
            "id,?1,?5 FROM entity_fields WHERE entity_id=?2 AND key=?3 AND value=?4 AND "
            "from_chapter IS NULL AND until_chapter IS NULL",
            draft_id, row.entity_id, row.key, row.value, row.affinity);
        !r)
      return r;
  return tx->commit();
}

// Runs one statement with ?1 = keep and, where it occurs, ?2 = sync.
std::expected<void, AppError> run_pruning(db::Connection& conn, std::string_view sql,
                                          std::int64_t keep, bool sync) {
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(st.error());
  st->bind(1, keep);
  // SQLite rejects a bind to a parameter the statement does not have, so the flag is bound only
  // for SQL that mentions it.
  if (sql.find("?2") != std::string_view::npos) st->bind(2, std::int64_t{sync ? 1 : 0});
  if (auto r = st->run(); !r) return std::unexpected(r.error());
  return {};
}

std::expected<void, AppError> run_batch(db::Connection& conn, std::string_view sql) {
  if (auto r = conn.exec(sql); !r) return std::unexpected(r.error());
  return {};
}

// With `any`, every candidate without a source row goes; otherwise only when draft 1 has no
// chapters in this file. It must therefore run after the chapters are pruned: in a companion of
// draft 3 made without sync, draft 1's chapters are gone by then and the unsourced candidates go
// too.
std::expected<void, AppError> prune_unsourced_candidates(db::Connection& conn, bool any) {
  if (auto r = db::execute(
          conn,
          "DELETE FROM ai_candidates WHERE NOT EXISTS(SELECT 1 FROM ai_candidate_sources s WHERE "
          "s.candidate_id=ai_candidates.id) AND (?1 OR NOT EXISTS(SELECT 1 FROM chapters WHERE "
          "draft_id=1))",
          std::int64_t{any ? 1 : 0});
      !r)
    return std::unexpected(r.error());
  return {};
}

// The checks every companion must pass before it is moved into place: no
// chapter of the draft lost, no broken reference, no script line naming a
// card the file lacks.
std::expected<void, AppError> check_companion(db::Connection& copy, std::int64_t draft_id,
                                              std::int64_t chapters_before) {
  auto count = count_draft_chapters(copy, draft_id);
  if (!count) return std::unexpected(count.error());
  if (*count != chapters_before)
    return std::unexpected(AppError::migration_integrity(kIntegrityVersion));
  // Each query returns a row only for a violation, so a single hit fails the check. The second one
  // looks at script lines that are objects with an integer `e`: {"e":7} fails when no card 7
  // exists, while a line without `e` passes.
  for (std::string_view sql :
       {"PRAGMA foreign_key_check",
        "SELECT 1 FROM chapters c JOIN json_each(c.script_lines) l WHERE l.type = 'object' AND "
        "json_type(l.value,'$.e')='integer' AND NOT EXISTS (SELECT 1 FROM entities WHERE "
        "id=json_extract(l.value,'$.e'))"}) {
    auto found = db::exists(copy, sql);
    if (!found) return std::unexpected(found.error());
    if (*found) return std::unexpected(AppError::migration_integrity(kIntegrityVersion));
  }
  return {};
}

// Builds the companion of one draft under its guard and moves it onto the
// target. `source` reads the book as committed before the run.
std::expected<void, AppError> build_companion(db::Connection& source, CompanionFileGuard& guard,
                                              std::string_view work_id, std::int64_t draft_id,
                                              bool sync) {
  {
    // VACUUM INTO cannot run inside a transaction, so it goes through `source` and not through the
    // connection on which the caller has one open. The snapshot therefore lacks the caller's
    // uncommitted file entries.
    if (auto r = db::execute(source, "VACUUM INTO ?1", path_text(guard.temporary())); !r)
      return std::unexpected(r.error());
  }
  auto copy = open_work_connection(guard.temporary());
  if (!copy) return std::unexpected(copy.error());
  auto chapters = count_draft_chapters(source, draft_id);
  if (!chapters) return std::unexpected(chapters.error());
  const auto& setting_sync = installed_setting_sync();
  // Without an installed sync the whole-story cards must survive pruning, since nothing would put
  // them back.
  if (!setting_sync) sync = false;
  std::vector<NoteAffinity> notes;
  if (sync) {
    // Has to come before prune_to_draft: the read joins entity_fields, and pruning with sync
    // deletes most of the whole-story rows it needs.
    auto read = read_note_affinities(*copy, draft_id);
    if (!read) return std::unexpected(read.error());
    notes = std::move(*read);
  }
  {
    // The copy never holds a committed state that is pruned but lacks its identity.
    auto tx = db::Transaction::begin_deferred(*copy, db::Deferred::PrivateFile);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = prune_to_draft(*copy, draft_id, true, sync); !r) return r;
    if (auto r = write_companion_identity(*copy, work_id, draft_id); !r) return r;
    if (auto r = tx->commit(); !r) return std::unexpected(r.error());
  }
  if (sync) {
    // Runs after the pruning is committed, so the novel's cards arrive in a file already cleared
    // of the old ones. The notes follow because they look up the field rows that this call writes.
    if (auto r = setting_sync(source, *copy, draft_id); !r) return r;
    if (auto r = restore_note_affinities(*copy, draft_id, notes); !r) return r;
  }
  // Comes after the last change to chapters and cards, so the index describes the final content.
  if (auto r = mentions::rebuild_mention_index(*copy); !r) return r;
  if (auto r = check_companion(*copy, draft_id, *chapters); !r) return r;
  // Pruning only frees pages; rebuilding the file drops them, so the other drafts' text does not
  // travel along in unused space. It needs to be outside a transaction, which is why the one above
  // is closed first.
  if (auto r = run_batch(*copy, "VACUUM"); !r) return r;
  // The database must be closed before its file is moved, or SQLite would still hold the file
  // under the temporary name.
  copy->close();
  if (auto r = move_draft_file(guard.temporary(), guard.target()); !r) return r;
  guard.set_moved();
  return {};
}

}  // namespace

// Replaces whatever was installed before; an empty function turns the sync off again.
void install_companion_setting_sync(CompanionSettingSync sync) {
  installed_setting_sync() = std::move(sync);
}

std::expected<std::int64_t, AppError> count_draft_chapters(db::Connection& conn,
                                                           std::int64_t draft_id) {
  auto n = db::query_value<std::int64_t>(conn, "SELECT count(*) FROM chapters WHERE draft_id=?1",
                                         draft_id);
  if (!n) return std::unexpected(n.error());
  // An unknown draft counts as 0 chapters, not as an error.
  return n->value_or(0);
}

// The order matters: most statements recognise foreign rows by looking their chapter up in
// `chapters`, so the chapters themselves go late. Once they were gone, a subquery for draft_id<>?1
// would find nothing and the dependent rows would stay.
std::expected<void, AppError> prune_to_draft(db::Connection& conn, std::int64_t keep, bool copy,
                                             bool sync) {
  auto run = [&](std::string_view sql) { return run_pruning(conn, sql, keep, sync); };
  for (std::string_view table : {"entity_fields", "entity_links"}) {
    // A row goes if it starts in another draft's chapter, or has no start and ends in one. With
    // keep = 3 and chapter 12 in draft 1, from 12 goes, and so does NULL until 12. With sync, rows
    // without either bound go as well, except those flagged moved_unimplemented.
    std::string sql = "DELETE FROM " + std::string(table) +
                      " WHERE from_chapter IN (SELECT id FROM chapters WHERE draft_id<>?1) OR "
                      "(from_chapter IS NULL "
                      "AND until_chapter IN (SELECT id FROM chapters WHERE draft_id<>?1)) OR (?2 "
                      "AND from_chapter IS "
                      "NULL AND until_chapter IS NULL AND NOT moved_unimplemented)";
    if (auto r = run(sql); !r) return r;
  }
  // Anchors in other drafts' chapters, and with sync also anchors that are in
  // none of this draft's chapters.
  constexpr std::string_view kForeignAnchor =
      "EXISTS (SELECT 1 FROM chapters c WHERE c.id=a.chapter_id AND c.draft_id<>?1) OR (?2 AND NOT "
      "EXISTS (SELECT "
      "1 FROM chapters c WHERE c.id=a.chapter_id AND c.draft_id=?1))";
  for (std::string_view table : {"foreshadow_registry_reveals", "foreshadow_registry_clues"}) {
    // Clues and reveals are found through their anchors, so they must be deleted while the anchor
    // rows still exist.
    std::string sql =
        "DELETE FROM " + std::string(table) +
        " WHERE anchor_id IN ( SELECT a.id FROM foreshadow_registry_anchors a WHERE " +
        std::string(kForeignAnchor) + ")";
    if (auto r = run(sql); !r) return r;
  }
  if (sync) {
    // A reveal without an anchor escapes the loop above, since NULL matches no IN list. With sync
    // it goes too, unless a link row still names it.
    if (auto r = run_batch(
            conn,
            "DELETE FROM foreshadow_registry_reveals WHERE anchor_id IS NULL AND NOT EXISTS "
            "(SELECT 1 "
            "FROM foreshadow_registry_links WHERE reveal_id=foreshadow_registry_reveals.id);");
        !r)
      return r;
  }
  if (auto r = run("DELETE FROM foreshadow_registry_anchors WHERE EXISTS (SELECT 1 FROM chapters c "
                   "WHERE c.id=chapter_id AND "
                   "c.draft_id<>?1) OR (?2 AND NOT EXISTS (SELECT 1 FROM chapters c WHERE "
                   "c.id=chapter_id AND c.draft_id=?1))");
      !r)
    return r;
  for (std::string_view table : {"setting_plans", "relation_plans", "relation_note_affinities",
                                 "ai_continue_recoveries", "writing_log_drafts"}) {
    if (auto r = run("DELETE FROM " + std::string(table) + " WHERE draft_id<>?1"); !r) return r;
  }
  // The book-wide log and arcs are the novel's.
  if (keep != kMainDraftId)
    if (auto r = run_batch(conn, "DELETE FROM writing_log; DELETE FROM arcs;"); !r) return r;
  // A plan entry carries its draft id in element 9. If that element is missing or null, the
  // comparison is not true and the entry stays.
  if (auto r = run("DELETE FROM chapter_setting_undo WHERE target IN (SELECT id FROM chapters "
                   "WHERE draft_id<>?1) OR "
                   "(kind='plan' AND json_extract(original, '$[9]')<>?1)");
      !r)
    return r;
  {
    // Undo entries that survive may still name a foreign chapter inside their JSON. Only that
    // element is set to null, so the rest of the entry keeps its positions; it has to happen
    // before the chapters are deleted.
    auto st = db::bound(
        conn,
        "UPDATE chapter_setting_undo SET original=json_replace(original,?2,NULL) WHERE kind IN "
        "(?3,?3||'End') AND "
        "json_extract(original,?2) IN (SELECT id FROM chapters WHERE draft_id<>?1)");
    if (!st) return std::unexpected(st.error());
    static constexpr std::pair<const char*, const char*> kRefs[] = {
        {"$[4]", "field"}, {"$[6]", "field"}, {"$[5]", "link"}, {"$[7]", "link"}};
    for (auto [path, kind] : kRefs) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      st->reset();
      st->bind(1, keep).bind(2, path).bind(3, kind);
      if (auto r = st->run(); !r) return std::unexpected(r.error());
    }
  }
  // Element 9 of a field entry is a list whose items begin with a draft id; only the kept draft's
  // items remain. With keep = 3, [[1,"a"],[3,"b"]] becomes [[3,"b"]], and a list without a match
  // becomes [] instead of null.
  if (auto r =
          run("UPDATE chapter_setting_undo SET original=json_replace(original,'$[9]',json(( SELECT "
              "json_group_array(json(value)) FROM json_each(original,'$[9]') WHERE value ->> 0 = "
              "?1))) WHERE kind IN "
              "('field','fieldEnd') AND json_type(original,'$[9]')='array'");
      !r)
    return r;
  if (auto r = run_batch(conn, "DELETE FROM script_episodes; DELETE FROM scripts;"); !r) return r;
  if (auto r = run("DELETE FROM chapters WHERE draft_id<>?1"); !r) return r;
  if (auto r = run("DELETE FROM volumes WHERE draft_id<>?1"); !r) return r;
  if (auto r = prune_unsourced_candidates(conn, sync); !r) return r;
  if (copy) {
    // In a companion the kept draft lives in the file itself, so its row must not point to another
    // file.
    if (auto r = run("DELETE FROM drafts WHERE id<>?1"); !r) return r;
    if (auto r =
            run_batch(conn,
                      "UPDATE drafts SET file=NULL; DELETE FROM ai_jobs; DELETE FROM "
                      "foreshadow_report; DELETE "
                      "FROM settings WHERE key IN ('current_draft_id','recent_script_draft_id');");
        !r)
      return r;
  }
  if (sync) {
    if (auto r = run_batch(conn, "DELETE FROM story_weave_plans;"); !r) return r;
    // Once no chapter weave anchor is left, the parts of the weave document are emptied; its other
    // content stays.
    auto anchored = db::exists(conn, "SELECT 1 FROM chapter_weave_anchors LIMIT 1");
    if (!anchored) return std::unexpected(anchored.error());
    if (!*anchored)
      if (auto r = run_batch(
              conn, "UPDATE story_weave SET document=json_set(document,'$.parts',json('[]'));");
          !r)
        return r;
  }
  return {};
}

std::expected<void, AppError> move_drafts_to_companions(
    db::Connection& conn, const fs::path& book_path, std::span<const std::int64_t> draft_ids,
    std::int64_t keep, bool clear,
    const std::function<std::expected<void, AppError>()>& before_commit) {
  // Whatever leaves the book file is overwritten in it, not just unlinked.
  if (auto r = run_batch(conn, "PRAGMA secure_delete = ON"); !r) return r;
  // Declared before the transaction so that on failure the book file is
  // rolled back first and the companions of the run are removed after.
  std::vector<CompanionFileGuard> moved;
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  // A separate connection does not see the open transaction, so every companion is copied from the
  // same committed book.
  auto source = open_work_readonly(book_path);
  if (!source) return std::unexpected(source.error());
  auto work_id = read_meta(conn, "work_id");
  if (!work_id) return std::unexpected(work_id.error());
  if (!*work_id) return std::unexpected(AppError::script("作品缺少识别信息"));

  for (std::int64_t id : draft_ids) {
    auto entry = draft_file_path(conn, id);
    if (!entry) return std::unexpected(entry.error());
    if (*entry) continue;
    auto guard = companion_file_paths(book_path, id, **work_id);
    if (!guard) return std::unexpected(guard.error());
    // Sync is requested only when the book keeps draft 1 and is not being cleared.
    if (auto r = build_companion(*source, *guard, **work_id, id, keep == kMainDraftId && !clear);
        !r)
      return r;
    // The target is read here because the guard is moved into `moved` below.
    auto st = db::bound(conn, "UPDATE drafts SET file=?1 WHERE id=?2",
                        draft_file_entry(guard->target()), id);
    if (!st) return std::unexpected(st.error());
    moved.push_back(std::move(*guard));
    if (auto r = st->run(); !r) return std::unexpected(r.error());
  }

  // The rows in `drafts` stay and carry the new file entries. The chapters of every draft but
  // `keep` go, so `draft_ids` has to cover each inline draft whose text is to survive.
  if (auto r = prune_to_draft(conn, keep, false, false); !r) return r;
  if (clear) {
    if (auto r = run_batch(
            conn,
            "DELETE FROM world; DELETE FROM world_sims; DELETE FROM world_images; DELETE FROM "
            "entities; DELETE FROM relation_edits; DELETE FROM story_weave; DELETE FROM "
            "story_weave_plans; DELETE FROM ai_candidates; DELETE FROM ai_jobs; DELETE FROM "
            "foreshadow_report; DELETE FROM foreshadow_registry_reveals; DELETE FROM "
            "foreshadow_registry_clues; DELETE FROM foreshadow_registry_anchors; DELETE FROM "
            "settings;");
        !r)
      return r;
    if (auto r = insert_starter_volume(conn); !r) return r;
    // Must follow the deletion of `settings`, which would otherwise remove the entry again.
    if (auto r = write_current_draft(conn, kMainDraftId); !r) return r;
  }
  auto broken = db::exists(conn, "PRAGMA foreign_key_check");
  if (!broken) return std::unexpected(broken.error());
  if (*broken) return std::unexpected(AppError::migration_integrity(kIntegrityVersion));

  // No reader of this run is left on the book file when the transaction commits.
  source->close();
  if (before_commit)
    if (auto r = before_commit(); !r) return r;
  if (auto r = tx->commit(); !r) return std::unexpected(r.error());
  // Until this point the guards still remove their companions on any early return.
  for (auto& g : moved) g.set_kept();
  // The drafts are moved; reclaiming the freed pages is only tidiness.
  (void)conn.exec("VACUUM");
  return {};
}

}  // namespace quillstead::work
