/*
 * Undoes a conversion by copying the setting tables back from its safety copy, and clears out
 * copies no longer wanted. checked_backup_path turns the record's path into a usable one;
 * undo_conversion then compares ids on a separate connection, attaches the copy as sync_backup and
 * hands over to restore, which makes every change in one transaction. Pruning decides by the ids
 * inside each copy. It shares a CopyIdentities cache with note_draft_copy, and both must key it by
 * canonical folder plus file name for an entry to be found again.
 */
#include "convert/undo_restore.h"

#include <string_view>
#include <system_error>
#include <vector>

#include "mentions/mentions.h"
#include "runtime/wall_clock.h"
#include "script/quality_keys.h"
#include "weave/store.h"
#include "work/book_state.h"
#include "work/connection.h"
#include "work/paths.h"
#include "work/safety_copy.h"

namespace quillstead::convert {

namespace {

namespace fs = std::filesystem;
using script::quote_identifier;

// The SQL texts below spell this schema name out, so it cannot be changed here alone.
constexpr std::string_view kBackupSchema = "sync_backup";
// Pruning puts this straight after the book's file stem, spaces included: with the stem "a", only
// names that start with "a 转换前 " are looked at.
constexpr std::string_view kBackupLabel = " 转换前 ";

AppError script_error(std::string_view text) { return AppError::script(std::string(text)); }

// The draft's columns of `table`, and for each the copy's column of that
// name or NULL where the copy has none (an older copy).
struct Projection {
  // Two comma lists in step with each other, for the INSERT and its SELECT; names holds the same
  // columns unquoted.
  std::string columns;
  std::string values;
  std::vector<std::string> names;
};

// The draft's columns lead, so one that only the copy has is dropped. With id, name, note in the
// draft and id, name in the copy, columns lists all three and values reads id, name, NULL.
std::expected<Projection, AppError> projection(db::Connection& conn, const std::string& table) {
  auto mine = script::table_columns(conn, table);
  if (!mine) return std::unexpected(std::move(mine.error()));
  auto theirs = script::table_columns(conn, table, kBackupSchema);
  if (!theirs) return std::unexpected(std::move(theirs.error()));
  Projection out;
  for (const auto& c : *mine) {
    if (!out.columns.empty()) {
      out.columns += ',';
      out.values += ',';
    }
    out.columns += quote_identifier(c);
    out.values += std::ranges::find(*theirs, c) != theirs->end() ? quote_identifier(c) : "NULL";
  }
  out.names = std::move(*mine);
  return out;
}

// The lookup goes to the copy's own sqlite_master, so a table that exists only in the draft
// answers false.
std::expected<bool, AppError> copy_has_table(db::Connection& conn, const std::string& table) {
  auto found = db::query_int64(
      conn, "SELECT 1 FROM sync_backup.sqlite_master WHERE type='table' AND name=?1", table);
  if (!found) return std::unexpected(std::move(found.error()));
  return found->has_value();
}

// Cards the copy does not know go to the trash; the others come back as the
// copy has them. No card keeps the origin the conversion gave it.
std::expected<void, AppError> restore_cards(db::Connection& conn, const std::string& deleted_at) {
  // Rows are marked and kept, not deleted. COALESCE leaves the time of a card that was already in
  // the trash.
  if (auto r = db::execute(conn,
                           "UPDATE main.entities SET deleted_at=COALESCE(deleted_at, ?1), "
                           "origin_entity_id=NULL WHERE id NOT IN (SELECT id FROM "
                           "sync_backup.entities)",
                           deleted_at);
      !r)
    return r;
  auto cards = projection(conn, "entities");
  if (!cards) return std::unexpected(std::move(cards.error()));
  std::string assign;
  // Starts at 1 because the first column is taken to be id, the conflict key, which must not be
  // assigned. Columns id, name, note give assignments for name and note only.
  for (std::size_t i = 1; i < cards->names.size(); ++i) {
    if (!assign.empty()) assign += ',';
    const auto c = quote_identifier(cards->names[i]);
    assign += c + "=excluded." + c;
  }
  // Origins are cleared on all cards first, so no old value stands beside those the copy brings
  // back. "WHERE true" is there for SQLite's parser, which would otherwise read the ON of ON
  // CONFLICT as a join condition of the SELECT.
  return conn.exec("UPDATE main.entities SET origin_entity_id=NULL;\nINSERT INTO main.entities(" +
                   cards->columns + ") SELECT " + cards->values +
                   " FROM sync_backup.entities WHERE true ON CONFLICT(id) DO UPDATE SET " + assign +
                   ";");
}

// Every other setting table emptied (last first) and refilled from the copy
// (first first); a table the copy lacks ends empty.
std::expected<void, AppError> restore_tables(db::Connection& conn) {
  // Every table is emptied before the first is refilled, so a cascading delete cannot take rows
  // already brought back. Both passes skip entities: restore_cards has merged it, and emptying it
  // would lose the cards just put in the trash.
  const auto& tables = script::setting_tables();
  for (auto t = tables.rbegin(); t != tables.rend(); ++t) {
    if (*t == "entities") continue;
    if (auto r = conn.exec("DELETE FROM main." + quote_identifier(*t)); !r) return r;
  }
  for (const auto& t : tables) {
    if (t == "entities") continue;
    auto has = copy_has_table(conn, t);
    if (!has) return std::unexpected(std::move(has.error()));
    if (!*has) continue;
    auto p = projection(conn, t);
    if (!p) return std::unexpected(std::move(p.error()));
    if (auto r = conn.exec("INSERT INTO main." + quote_identifier(t) + "(" + p->columns +
                           ") SELECT " + p->values + " FROM sync_backup." + quote_identifier(t));
        !r)
      return r;
  }
  return {};
}

std::expected<void, AppError> trash_episodes(db::Connection& conn,
                                             const script::ConversionUndo& record,
                                             const std::string& deleted_at) {
  for (const auto& e : record.episodes) {
    if (auto r = db::execute(conn,
                             "UPDATE chapters SET deleted_at=?2 WHERE id IN (SELECT id FROM "
                             "live_chapters WHERE id=?1)",
                             e.id, deleted_at);
        !r)
      return r;
    // No changed row means the episode is not among the live chapters. The error leaves restore
    // before its commit, so the cards and tables already written are given up too.
    if (conn.changes() == 0) return std::unexpected(AppError::chapter_not_found());
  }
  return {};
}

std::expected<void, AppError> restore(db::Connection& conn, const script::ConversionUndo& record,
                                      std::int64_t now_micros) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // Asked inside the transaction, so the state that is judged is the state that gets changed.
  auto possible = script::can_undo_conversion(record, conn);
  if (!possible) return std::unexpected(std::move(possible.error()));
  if (!*possible) return std::unexpected(script_error(kUndoChangedText));
  if (auto r = weave::check_stored_weave(conn); !r) return r;
  // Has to be read before restore_tables replaces the row. With 9 here and 4 in the copy, the
  // weave ends at 10; a copy that brings 9 or more keeps its own number.
  auto revision = db::query_int64(conn, "SELECT revision FROM story_weave WHERE id=1");
  if (!revision) return std::unexpected(std::move(revision.error()));
  // Puts foreign key checks off until the commit, so tables can stand empty while other rows still
  // refer to them; a reference left dangling then fails the commit. SQLite resets this at the end
  // of each transaction, so it must be set after begin.
  if (auto r = conn.exec("PRAGMA defer_foreign_keys=ON"); !r) return r;
  if (auto r = restore_cards(conn, runtime::sqlite_seconds_stamp(now_micros)); !r) return r;
  if (auto r = restore_tables(conn); !r) return r;
  // The first check covered the draft's own weave; this one covers what came out of the copy.
  if (auto r = weave::check_stored_weave(conn); !r) return r;
  // A restored weave never goes below the revision the author had, so an
  // open weave page sees that it changed.
  if (auto r = db::execute(conn, "UPDATE story_weave SET revision=?1+1 WHERE id=1 AND revision<?1",
                           *revision);
      !r)
    return r;
  if (auto r = trash_episodes(conn, record, runtime::utc_seconds_stamp(now_micros)); !r) return r;
  if (auto r = db::execute(conn, "DELETE FROM meta WHERE key=?1", "script_conversion_undo"); !r)
    return r;
  // Deleting first also removes keys the copy does not have, and keeps the INSERT from meeting
  // rows of the same key. Other meta rows, the work and draft ids among them, are not touched.
  if (auto r = conn.exec(
          "DELETE FROM main.meta WHERE key='dirad_copy' OR key GLOB 'script_telling_removed:*';\n"
          "INSERT INTO main.meta(key,value) SELECT key,value FROM sync_backup.meta WHERE "
          "key='dirad_copy' OR key GLOB 'script_telling_removed:*';");
      !r)
    return r;
  // Comes after the cards and episodes have reached their final state, so the index is built from
  // what will be committed.
  if (auto r = mentions::rebuild_mention_index(conn); !r) return r;
  // The reminders the author ignored in the trashed episodes go with them.
  if (auto r = script::drop_stale_quality_keys(conn); !r) return r;
  return tx->commit();
}

// Both ids absent, or both present and equal.
std::expected<bool, AppError> same_draft(db::Connection& copy, db::Connection& draft) {
  for (const auto* key : {"work_id", "draft_id"}) {
    auto theirs = work::read_meta(copy, key);
    if (!theirs) return std::unexpected(std::move(theirs.error()));
    auto mine = work::read_meta(draft, key);
    if (!mine) return std::unexpected(std::move(mine.error()));
    if (*theirs != *mine) return false;
  }
  return true;
}

}  // namespace

std::expected<fs::path, AppError> checked_backup_path(const script::ConversionUndo& record,
                                                      const BackupPlace& place) {
  // Each refusal gives the same text, whichever test failed.
  const auto missing = std::unexpected(script_error(kNoBackupText));
  const fs::path path(record.path);
  std::error_code ec;
  // A relative path would depend on the process's working directory.
  if (!path.is_absolute() || !path.has_filename()) return missing;
  // symlink_status: a link to a backup is not the backup.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return missing;
  const auto folder = fs::canonical(work::work_backup_dir(place.root, place.book_path), ec);
  if (ec) return missing;
  // Only the parent is resolved, so the file name stays as recorded. A path through "sub/.." that
  // leads back to the backup folder passes; a file inside "sub" does not, since the parent must
  // equal the folder itself.
  const auto parent = fs::canonical(path.parent_path(), ec);
  if (ec || parent != folder) return missing;
  return parent / path.filename();
}

std::expected<void, AppError> undo_conversion(db::Connection& draft,
                                              const script::ConversionUndo& record,
                                              const fs::path& copy, std::int64_t now_micros) {
  {
    // The ids are compared before anything is attached, and the block closes this connection
    // again, so another draft's copy is turned away without the draft's connection being involved.
    auto opened = work::open_work_readonly(copy);
    if (!opened) return std::unexpected(std::move(opened.error()));
    auto same = same_draft(*opened, draft);
    if (!same) return std::unexpected(std::move(same.error()));
    if (!*same) return std::unexpected(script_error(kOtherBackupText));
  }
  if (auto r = draft.attach_read_only(copy, kBackupSchema); !r) return r;
  // restore begins and ends its own transaction, which must be over before the detach: SQLite will
  // not detach a database that a transaction still uses.
  auto restored = restore(draft, record, now_micros);
  // Once the restore is committed the undo has happened, whatever the detach
  // answers.
  (void)draft.exec("DETACH DATABASE sync_backup");
  return restored;
}

std::size_t prune_conversion_backups(db::Connection& draft, const BackupPlace& place,
                                     const std::set<fs::path>& keep, CopyIdentities* seen) {
  std::error_code ec;
  const auto folder = fs::canonical(work::work_backup_dir(place.root, place.book_path), ec);
  if (ec) return 0;
  const std::string prefix = work::file_stem_text(place.book_path) + std::string(kBackupLabel);
  // Brought to the same form as the listed paths, or contains() would miss a copy to keep that was
  // given through a link or "..".
  std::set<fs::path> kept;
  for (const auto& k : keep) kept.insert(fs::weakly_canonical(k, ec));
  auto mine_work = work::read_meta(draft, "work_id");
  auto mine_draft = work::read_meta(draft, "draft_id");
  // A draft lacking either id prunes nothing; otherwise two absent ids would compare equal and a
  // copy without ids would count as its own.
  if (!mine_work || !*mine_work || !mine_draft || !*mine_draft) return 0;
  // Only files named as the conversion names its copies, and only those
  // that say they are this draft's: the folder holds the book's other copies.
  std::vector<fs::path> doomed;
  // Paths are only collected here and removed after the loop, so the folder does not change while
  // it is being listed. An error in the listing ends the loop, and what was found by then is still
  // removed.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& path = it->path();
    const auto name = path.filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".dirad") || kept.contains(path)) continue;
    std::error_code status_ec;
    if (!fs::is_regular_file(fs::symlink_status(path, status_ec))) continue;
    // Size and time are taken before the copy is opened, so if it changes in between, the noted
    // values no longer match and the next pruning reads it again.
    CopyIdentities::Seen now{
        fs::file_size(path, status_ec), fs::last_write_time(path, status_ec), {}, {}};
    if (status_ec) continue;
    if (seen)
      if (auto known = seen->copies.find(path); known != seen->copies.end()) {
        const auto& was = known->second;
        // All must hold to skip the opening: same size, same time, and a noted id that differs
        // from this draft's. An entry with this draft's ids falls through and is read afresh, so
        // no copy is removed on the cache's word alone.
        if (was.size == now.size && was.written == now.written &&
            (was.work_id != *mine_work || was.draft_id != *mine_draft))
          continue;
      }
    auto copy = work::open_work_readonly(path);
    if (!copy) continue;
    auto theirs_work = work::read_meta(*copy, "work_id");
    auto theirs_draft = work::read_meta(*copy, "draft_id");
    if (!theirs_work || !theirs_draft) continue;
    // Both ids must match. A copy missing one counts as another's and is noted as such; a match is
    // not noted, as it is about to go.
    if (*theirs_work == *mine_work && *theirs_draft == *mine_draft) {
      doomed.push_back(path);
    } else if (seen) {
      now.work_id = std::move(*theirs_work);
      now.draft_id = std::move(*theirs_draft);
      seen->copies[path] = std::move(now);
    }
  }
  std::size_t removed = 0;
  // fs::remove answers false for a file that is already gone, so only real removals are counted.
  for (const auto& path : doomed)
    if (std::error_code remove_ec; fs::remove(path, remove_ec)) ++removed;
  return removed;
}

void note_draft_copy(db::Connection& draft, const fs::path& copy, CopyIdentities& seen) {
  std::error_code ec;
  // Keyed as pruning lists the folder: its canonical path, then the name.
  const auto folder = fs::canonical(copy.parent_path(), ec);
  if (ec) return;
  // These values bind the note to the file as it is now: after a change in either, pruning ignores
  // the note and opens the copy.
  CopyIdentities::Seen now{fs::file_size(copy, ec), fs::last_write_time(copy, ec), {}, {}};
  if (ec) return;
  auto work_id = work::read_meta(draft, "work_id");
  auto draft_id = work::read_meta(draft, "draft_id");
  if (!work_id || !draft_id) return;
  // The ids come from the draft's connection, not from the copy, so this belongs right after the
  // copy is taken, while both still agree.
  now.work_id = std::move(*work_id);
  now.draft_id = std::move(*draft_id);
  seen.copies[folder / copy.filename()] = std::move(now);
}

}  // namespace quillstead::convert
