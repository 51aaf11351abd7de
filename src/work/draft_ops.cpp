/*
 * Carries out the commands on a book's drafts: open, choose, rename, delete, create, relink, move
 * their folder and count words. The book's drafts table is the record of which drafts exist and
 * where their files are, while a companion file repeats the title and deletion state of its own
 * draft. Changes to both go through one transaction on the book connection with the companion
 * attached. Where files are made or moved, the file work comes before the commit, so that a
 * failure can still be undone on both sides. Commands that change the list of drafts answer with a
 * listing read before their commit.
 */
#include "work/draft_ops.h"

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "text/utf8.h"
#include "work/companion.h"
#include "work/connection.h"
#include "work/draft_companion.h"
#include "work/draft_split.h"
#include "work/listing.h"
#include "work/new_book.h"
#include "work/paths.h"
#include "work/repair.h"
#include "work/safety_copy.h"

namespace quillstead::work {

namespace fs = std::filesystem;

namespace {

// The work id ties companion files to their book, so a book without one is refused before any file
// is looked for or made.
std::expected<std::string, AppError> require_work_id(db::Connection& book) {
  auto id = read_meta(book, "work_id");
  if (!id) return std::unexpected(id.error());
  if (!*id) return std::unexpected(AppError::script("作品缺少识别信息"));
  return **id;
}

const char* fidelity_word(Fidelity f) {
  switch (f) {
    case Fidelity::Faithful:
      return "faithful";
    case Fidelity::Cinematic:
      return "cinematic";
    case Fidelity::Balanced:
      break;
  }
  // Also the answer for a value outside the enum.
  return "balanced";
}

// Rolls back what is still open and detaches the companion whatever the
// transaction gave; a detach failure only counts when the work succeeded.
class CompanionAttachment {
 public:
  explicit CompanionAttachment(db::Connection& conn) : conn_(conn) {}
  ~CompanionAttachment() { (void)detach(); }
  std::expected<void, AppError> attach(const fs::path& file) {
    if (auto r = db::execute(conn_, "ATTACH DATABASE ?1 AS companion", path_text(file)); !r)
      return std::unexpected(AppError::script("稿件文件无法用于原子提交"));
    attached_ = true;
    return {};
  }
  bool attached() const { return attached_; }
  std::expected<void, AppError> detach() {
    if (!attached_) return {};
    // SQLite does not detach a database that an open transaction still uses, so that transaction
    // has to end first.
    if (conn_.in_transaction()) (void)conn_.exec("ROLLBACK");
    // Cleared before the DETACH, so a failed one is not tried again by the destructor.
    attached_ = false;
    if (auto r = conn_.exec("DETACH DATABASE companion"); !r) return std::unexpected(r.error());
    return {};
  }

 private:
  db::Connection& conn_;
  bool attached_ = false;
};

// The draft's companion file when it has one that can be found now; a file
// that cannot be found is no failure, the change then goes to the book alone.
std::expected<std::optional<fs::path>, AppError> findable_companion(db::Connection& book,
                                                                    const fs::path& book_path,
                                                                    std::int64_t draft_id,
                                                                    const std::string& work_id) {
  auto entry = draft_file_path(book, draft_id);
  if (!entry) return std::unexpected(entry.error());
  // No stored entry means that the draft has no file of its own, so there is nothing to attach.
  if (!*entry) return std::optional<fs::path>{};
  auto located = locate_draft_file(book_path, **entry, work_id, draft_id);
  if (!located) return std::optional<fs::path>{};
  return std::optional<fs::path>(*located);
}

// After a commit the change stands: a detach that fails then is dropped, as
// the attachment ends with the command's own connection anyway. An answer
// that failed here would leave the page behind the files.
template <class T>
std::expected<T, AppError> finish(CompanionAttachment& attachment,
                                  std::expected<T, AppError> result) {
  (void)attachment.detach();
  return result;
}

// The listing read inside `tx`, which then commits: the answer stands for
// what the commit wrote.
std::expected<DraftState, AppError> commit_with_listing(db::Transaction& tx, db::Connection& book,
                                                        const fs::path& book_path) {
  auto listing = resolve_draft_files(book, book_path);
  // A failed listing returns before the commit, so the changes made in the transaction are not
  // made permanent by an answer that could not be given.
  if (!listing) return listing;
  if (auto r = tx.commit(); !r) return std::unexpected(r.error());
  return listing;
}

// Runs `write(attached)` in one transaction on the book, with the draft's
// companion file attached as "companion" when it can be found, and answers
// the listing read before the commit.
template <class Write>
std::expected<DraftState, AppError> write_with_companion(db::Connection& book,
                                                         const fs::path& book_path,
                                                         std::int64_t draft_id, Write&& write) {
  auto work_id = require_work_id(book);
  if (!work_id) return std::unexpected(work_id.error());
  auto companion = findable_companion(book, book_path, draft_id, *work_id);
  if (!companion) return std::unexpected(companion.error());
  // Declared outside the lambda below, so that the transaction object is gone before finish
  // detaches the file. An early return detaches through the destructor.
  CompanionAttachment attachment(book);
  if (*companion)
    if (auto r = attachment.attach(**companion); !r) return std::unexpected(r.error());
  auto written = [&]() -> std::expected<DraftState, AppError> {
    auto tx = db::Transaction::begin(book);
    if (!tx) return std::unexpected(tx.error());
    // The callback learns whether the "companion" schema exists; a statement naming it without an
    // attached file would fail.
    if (auto r = write(attachment.attached()); !r) return std::unexpected(r.error());
    return commit_with_listing(*tx, book, book_path);
  }();
  return finish(attachment, std::move(written));
}

std::expected<bool, AppError> is_listed(db::Connection& conn, std::int64_t draft_id) {
  auto live = list_live_drafts(conn);
  if (!live) return std::unexpected(live.error());
  for (auto& d : *live)
    if (d.id == draft_id) return true;
  return false;
}

// The draft's file opened for writing. The stored place, where the file
// almost always is, is read once, on the connection the open goes on with;
// anything else is looked for as locate_draft_file looks.
std::expected<std::pair<db::Connection, fs::path>, AppError> open_located_for_write(
    const fs::path& book_path, std::string_view entry, std::string_view work_id,
    std::int64_t draft_id, const fs::path& backup_root) {
  // A stored entry that does not resolve is no error here; it only means that the search further
  // down decides.
  if (auto stored = resolve_draft_path(book_path, entry)) {
    // The identity is read on the probe before the write steps run, so a different file standing
    // at the stored place is not migrated or configured.
    if (auto probe = open_work_probe(*stored);
        probe && read_draft_identity(*probe, work_id, draft_id)) {
      // Once the identity has matched, a failure to open is final and no other place is searched.
      auto conn = open_work_for_write(std::move(*probe), *stored, backup_root);
      if (!conn) return std::unexpected(conn.error());
      return std::pair{std::move(*conn), std::move(*stored)};
    }
  }
  auto path = locate_draft_file(book_path, entry, work_id, draft_id);
  if (!path) return std::unexpected(path.error());
  auto conn = open_work_for_write(*path, backup_root);
  if (!conn) return std::unexpected(conn.error());
  return std::pair{std::move(*conn), std::move(*path)};
}

}  // namespace

std::expected<OpenedDraft, AppError> open_book_file_for_work(const fs::path& book_path,
                                                             std::int64_t draft_id,
                                                             const fs::path& backup_root,
                                                             bool recovery) {
  auto conn = open_work_for_write(book_path, backup_root);
  if (!conn) return std::unexpected(conn.error());
  // Upkeep reports no result, so it cannot turn a successful open into a failure.
  run_upkeep_after_open(*conn, recovery);
  return OpenedDraft{std::move(*conn), book_path, draft_id};
}

// Opens the file that holds the draft, whichever that is. A draft without an entry is served from
// the book file if it is the primary one. Otherwise the companion is opened for writing and
// brought in line with the book before it is handed out, with upkeep as the last step.
std::expected<OpenedDraft, AppError> open_companion_draft(db::Connection& book,
                                                          const fs::path& book_path,
                                                          std::int64_t draft_id,
                                                          const fs::path& backup_root,
                                                          bool recovery) {
  {
    auto live =
        db::exists(book, "SELECT kind FROM drafts WHERE id = ?1 AND deleted_at IS NULL", draft_id);
    if (!live) return std::unexpected(live.error());
    if (!*live) return std::unexpected(AppError::script("找不到这份稿，它可能已被删除"));
  }
  auto entry = draft_file_path(book, draft_id);
  if (!entry) return std::unexpected(entry.error());
  if (!*entry) {
    auto primary = primary_draft_id(book);
    if (!primary) return std::unexpected(primary.error());
    // A draft with no entry that is not the primary one has no file to open; giving out the book
    // file would show the content of another draft.
    if (*primary != draft_id) return std::unexpected(AppError::script("这份稿还没有建立文件"));
    return open_book_file_for_work(book_path, draft_id, backup_root, recovery);
  }
  auto work_id = require_work_id(book);
  if (!work_id) return std::unexpected(work_id.error());
  auto located = open_located_for_write(book_path, **entry, *work_id, draft_id, backup_root);
  if (!located) return std::unexpected(located.error());
  auto& [conn, path] = *located;
  // From here conn is the companion's connection and book the book's; what the two share is passed
  // on from the book at each open.
  if (auto r = register_catalog_path(conn, book_path); !r) return std::unexpected(r.error());
  if (auto r = copy_custom_entity_types(book, conn); !r) return std::unexpected(r.error());
  auto title = read_draft_title(book, draft_id);
  if (!title) return std::unexpected(title.error());
  // A rename or restore made while the file could not be found reached the book alone, and this
  // catches the companion up. The draft was found live above, so clearing deleted_at is right, and
  // the WHERE clause avoids a write when nothing differs.
  if (auto r =
          db::execute(conn,
                      "UPDATE drafts SET title=?2,deleted_at=NULL WHERE id=?1 AND (title<>?2 OR "
                      "deleted_at IS NOT NULL)",
                      draft_id, *title);
      !r)
    return std::unexpected(r.error());
  run_upkeep_after_open(conn, recovery);
  // The connection can only be handed on by moving it out of the pair.
  return OpenedDraft{std::move(conn), path, draft_id};
}

std::expected<DraftState, AppError> commit_current_draft(db::Connection& book,
                                                         const fs::path& book_path,
                                                         std::int64_t draft_id) {
  auto tx = db::Transaction::begin(book);
  if (!tx) return std::unexpected(tx.error());
  // Checked inside the transaction, so the draft tested and the setting written belong to the same
  // state of the book. The error below is either "not found" or the one the check itself gave.
  if (auto listed = is_listed(book, draft_id); !listed || !*listed)
    return std::unexpected(listed ? AppError::script("找不到这份稿，它可能已被删除")
                                  : listed.error());
  if (auto r = write_current_draft(book, draft_id); !r) return std::unexpected(r.error());
  return commit_with_listing(*tx, book, book_path);
}

std::expected<DraftState, AppError> rename_draft(db::Connection& book, const fs::path& book_path,
                                                 std::int64_t draft_id, std::string_view title) {
  return write_with_companion(
      book, book_path, draft_id, [&](bool attached) -> std::expected<void, AppError> {
        // The trimmed text is what both files store, and a title of nothing but white space is
        // refused before any row is touched.
        std::string trimmed(text::trim_white(title));
        if (trimmed.empty()) return std::unexpected(AppError::script("请填写稿件名称"));
        if (auto r = db::execute(
                book, "UPDATE drafts SET title = ?2 WHERE id = ?1 AND deleted_at IS NULL", draft_id,
                trimmed);
            !r)
          return r;
        // changes() speaks of the latest UPDATE, so it has to be read before another statement
        // writes. Zero means that the draft is unknown or deleted.
        if (book.changes() == 0)
          return std::unexpected(AppError::script("找不到这份稿，它可能已被删除"));
        // Only an error counts here: it stops the rename before the companion is written. The
        // value is dropped.
        if (auto s = load_draft_state(book); !s) return std::unexpected(s.error());
        if (attached)
          return db::execute(book, "UPDATE companion.drafts SET title=?1 WHERE id=?2", trimmed,
                             draft_id);
        return {};
      });
}

std::expected<DraftState, AppError> set_draft_deleted(db::Connection& book,
                                                      const fs::path& book_path,
                                                      std::int64_t draft_id, bool deleted) {
  // The primary draft is found before anything changes, as it is both the one draft that may not
  // be deleted and the one to fall back to.
  auto primary = primary_draft_id(book);
  if (!primary) return std::unexpected(primary.error());
  if (deleted && draft_id == *primary) return std::unexpected(AppError::script("主稿不能删除"));
  return write_with_companion(
      book, book_path, draft_id, [&](bool attached) -> std::expected<void, AppError> {
        // CASE without ELSE gives NULL, so the same statement deletes with a time and restores
        // without one. The kind test keeps a novel draft from being matched at all.
        if (auto r =
                db::execute(book,
                            "UPDATE drafts SET deleted_at = CASE WHEN ?2 THEN datetime('now') END\n"
                            "WHERE id = ?1 AND kind = 'script'",
                            draft_id, deleted ? 1 : 0);
            !r)
          return r;
        if (book.changes() == 0)
          return std::unexpected(AppError::script("找不到可删除或恢复的剧本稿"));
        if (auto s = load_draft_state(book); !s) return std::unexpected(s.error());
        // Deleting the current draft makes the primary one current, so the setting does not point
        // to a deleted draft. Restoring instead drops the draft's own "moved_out:" setting, for
        // draft 7 the key "moved_out:7".
        if (deleted) {
          auto current = read_setting_int(book, "current_draft_id");
          if (!current) return std::unexpected(current.error());
          if (*current && **current == draft_id)
            if (auto r = write_current_draft(book, *primary); !r) return r;
        } else if (auto r = db::execute(book, "DELETE FROM settings WHERE key=?1",
                                        "moved_out:" + std::to_string(draft_id));
                   !r) {
          return r;
        }
        if (attached)
          return db::execute(book,
                             "UPDATE companion.drafts SET deleted_at=(SELECT deleted_at FROM "
                             "main.drafts WHERE id=?1) WHERE id=?1",
                             draft_id);
        return {};
      });
}

// The row comes first, because its id names the file. The file is then built under the temporary
// name, closed, moved to its target and attached, and only then do the entry in the book and the
// setting in the companion commit together. Until that commit, a return with an error leaves the
// guard to remove the file and the book's transaction uncommitted.
std::expected<std::int64_t, AppError> create_script_draft(db::Connection& book,
                                                          const fs::path& book_path,
                                                          const NewScriptDraft& draft,
                                                          const BeforeRecordHook& before_record) {
  auto tx = db::Transaction::begin(book);
  if (!tx) return std::unexpected(tx.error());
  // Faithful gives 0, Balanced 1 and Cinematic 2; any other value counts as Balanced.
  int fidelity_index = draft.fidelity == Fidelity::Faithful    ? 0
                       : draft.fidelity == Fidelity::Cinematic ? 2
                                                               : 1;
  auto id = insert_script_draft_row(book, draft.title, fidelity_index);
  if (!id) return std::unexpected(id.error());
  auto work_id = require_work_id(book);
  if (!work_id) return std::unexpected(work_id.error());
  // A screenplay-only book has no novel to copy from.
  bool copy_setting = false;
  // Without a copy function from the caller nothing is copied, whatever the book holds.
  if (draft.copy_novel_setting) {
    auto primary = primary_draft_id(book);
    if (!primary) return std::unexpected(primary.error());
    copy_setting = *primary == kMainDraftId;
  }
  // The guard is declared after the transaction and before the attachment. On an early return the
  // companion is therefore detached first, and its file removed after that.
  auto guard = companion_file_paths(book_path, *id, *work_id);
  if (!guard) return std::unexpected(guard.error());
  auto book_title = read_meta(book, "title");
  if (!book_title) return std::unexpected(book_title.error());
  if (!*book_title) return std::unexpected(AppError::empty_title());
  std::string draft_title(text::trim_white(draft.title));
  const std::int64_t draft_id = *id;
  // The new-book writer reserves the name itself, never replacing anything.
  std::error_code ec;
  fs::remove(guard->temporary(), ec);
  if (ec) return std::unexpected(AppError::io(ec));
  auto made = create_new_book_file(
      guard->temporary(), **book_title,
      [&](db::Connection& c) -> std::expected<void, AppError> {
        // The rows of the new book file make way for a single draft that carries the book's id:
        // draft 7 in the book is also draft 7 in its companion. The later updates of
        // companion.drafts by id depend on this.
        if (auto r = c.exec("DELETE FROM drafts"); !r) return std::unexpected(r.error());
        if (auto r =
                db::execute(c,
                            "INSERT INTO drafts(id,kind,title,format,fidelity,sort) VALUES "
                            "(?1,'script',?2,?3,?4,0)",
                            draft_id, draft_title, "short_drama", fidelity_word(draft.fidelity));
            !r)
          return r;
        if (auto r = db::execute(
                c, "INSERT INTO volumes (title, sort, draft_id) VALUES ('剧本', 0, ?1)", draft_id);
            !r)
          return r;
        if (auto r = write_companion_identity(c, *work_id, draft_id); !r) return r;
        // Runs last, when the draft, its volume and the identity are in place for the episode to
        // refer to.
        if (draft.first_episode) return draft.first_episode(c, draft_id);
        return {};
      },
      side_file_mode(book_path));
  if (!made) return std::unexpected(made.error());
  if (auto r = copy_custom_entity_types(book, made->conn); !r) return std::unexpected(r.error());
  // Reads from the book's connection, inside the transaction that already holds the new draft's
  // row.
  if (copy_setting)
    if (auto r = draft.copy_novel_setting(book, made->conn, draft_id); !r)
      return std::unexpected(r.error());
  // Closed before the move, since SQLite finds a database's journal by the file's name and must
  // not have it renamed while open.
  made->conn.close();
  if (auto r = move_draft_file(guard->temporary(), guard->target()); !r)
    return std::unexpected(r.error());
  // From here the guard has the target to remove as well, until set_kept.
  guard->set_moved();
  CompanionAttachment attachment(book);
  if (auto r = attachment.attach(guard->target()); !r) return std::unexpected(r.error());
  auto recorded = [&]() -> std::expected<void, AppError> {
    // The hook sees the finished file at its final place while the book has no entry for it yet;
    // its error gives up the whole creation.
    if (before_record)
      if (auto r = before_record(guard->target()); !r) return r;
    if (auto r = db::execute(book, "UPDATE drafts SET file=?1 WHERE id=?2",
                             draft_file_entry(guard->target()), draft_id);
        !r)
      return r;
    // The companion is a book file of its own, so it gets its own current draft, the only one it
    // holds.
    if (auto r = db::execute(
            book, "INSERT INTO companion.settings(key,value) VALUES('current_draft_id',?1)",
            draft_id);
        !r)
      return r;
    if (auto r = tx->commit(); !r) return std::unexpected(r.error());
    // Set only after the commit: now a row points to the file, and removing it would lose the
    // draft. A commit that fails leaves it unset.
    guard->set_kept();
    return {};
  }();
  if (auto r = finish(attachment, std::move(recorded)); !r) return std::unexpected(r.error());
  return draft_id;
}

// Takes a file picked by the user as the lost file of a draft. The picked file is only read: its
// identity is checked, a copy goes into the book's drafts folder, and the entry is changed to name
// the copy. If the stored file can be found after all, nothing is copied and the present listing
// is the answer.
std::expected<DraftState, AppError> relink_draft(db::Connection& book, const fs::path& book_path,
                                                 std::int64_t draft_id, const fs::path& picked) {
  auto entry = draft_file_path(book, draft_id);
  if (!entry) return std::unexpected(entry.error());
  if (!*entry) return std::unexpected(AppError::script("这是作品主稿"));
  auto work_id = require_work_id(book);
  if (!work_id) return std::unexpected(work_id.error());
  auto source = open_work_readonly(picked);
  if (!source) return std::unexpected(source.error());
  // Both the work and the draft must match, so the file of a sibling draft of the same book is
  // refused too.
  if (!read_draft_identity(*source, *work_id, draft_id))
    return std::unexpected(AppError::script("选中的文件不属于这部作品的这份稿"));
  if (locate_draft_file(book_path, **entry, *work_id, draft_id))
    return resolve_draft_files(book, book_path);
  if (auto made =
          platform::create_folders(drafts_folder_path(book_path), side_folder_mode(book_path));
      !made)
    return std::unexpected(AppError::io(made.error()));
  std::error_code ec;
  auto tx = db::Transaction::begin(book);
  if (!tx) return std::unexpected(tx.error());
  std::string folder = file_stem_text(book_path) + ".稿件/";
  std::string new_entry = folder + "剧本稿-" + std::to_string(draft_id) + ".dirad";
  auto target = resolve_draft_path(book_path, new_entry);
  if (!target) return std::unexpected(target.error());
  // Whatever stands at the plain name is left alone, a dangling link included, and the copy gets a
  // suffix of ten hex digits from five random bytes.
  if (fs::symlink_status(*target, ec).type() != fs::file_type::not_found && !ec) {
    auto hex = db::query_text(book, "SELECT lower(hex(randomblob(5)))");
    if (!hex) return std::unexpected(hex.error());
    new_entry = folder + "剧本稿-" + std::to_string(draft_id) + "-" + hex->value_or("") + ".dirad";
    target = resolve_draft_path(book_path, new_entry);
    if (!target) return std::unexpected(target.error());
  }
  // Made through the picked file's own connection, as the book's has a transaction open, in which
  // SQLite allows no VACUUM.
  if (auto r = vacuum_into_copy(*source, *target, side_file_mode(book_path)); !r)
    return std::unexpected(r.error());
  source->close();
  auto recorded = [&]() -> std::expected<DraftState, AppError> {
    if (auto r = db::execute(book, "UPDATE drafts SET file=?1 WHERE id=?2", new_entry, draft_id);
        !r)
      return std::unexpected(r.error());
    return commit_with_listing(*tx, book, book_path);
  }();
  // The entry is rolled back before the copy is removed, so the book does not name a file that is
  // already gone.
  if (!recorded) {
    tx->rollback();
    fs::remove(*target, ec);
  }
  return recorded;
}

// Gives the drafts folder the name that fits the book's present file name. The new entries are
// written first but not committed, then the folder moves, and the commit comes last; a step that
// fails before the move leaves the folder where it was.
std::expected<DraftState, AppError> rebase_drafts_folder(db::Connection& book,
                                                         const fs::path& book_path,
                                                         const BeforeFolderMoveHook& before_move) {
  auto tx = db::Transaction::begin(book);
  if (!tx) return std::unexpected(tx.error());
  auto listing = resolve_draft_files(book, book_path);
  if (!listing) return std::unexpected(listing.error());
  if (!listing->rename_folder_to)
    return std::unexpected(AppError::script("稿件文件夹已经同名，或部分稿件还没有找回"));
  auto work_id = require_work_id(book);
  if (!work_id) return std::unexpected(work_id.error());
  auto entries = list_draft_files(book);
  if (!entries) return std::unexpected(entries.error());
  std::vector<std::pair<std::int64_t, fs::path>> located;
  // Each companion has to be found before anything is changed; a single one that cannot be found
  // ends the command.
  for (auto& e : *entries) {
    auto path = locate_draft_file(book_path, e.entry, *work_id, e.draft_id);
    if (!path) return std::unexpected(path.error());
    located.emplace_back(e.draft_id, *path);
  }
  if (located.empty()) return std::unexpected(AppError::not_a_book());
  // The first file found decides which folder is moved.
  fs::path old_folder = located.front().second.parent_path();
  fs::path new_folder = drafts_folder_path(book_path);
  std::string new_name = path_text(new_folder.filename());
  if (old_folder.empty() || new_name.empty()) return std::unexpected(AppError::not_a_book());
  for (auto& [id, path] : located) {
    if (!path.has_filename()) return std::unexpected(AppError::not_a_book());
    // Only the folder part changes: "Old.稿件/剧本稿-7.dirad" becomes "New.稿件/剧本稿-7.dirad" when the
    // book is now called New.
    if (auto r = db::execute(book, "UPDATE drafts SET file=?1 WHERE id=?2",
                             new_name + "/" + path_text(path.filename()), id);
        !r)
      return std::unexpected(r.error());
  }
  // Called with the new folder after the entries are written and before the disk is touched, so
  // its error still stops the command without a move to undo.
  if (before_move)
    if (auto r = before_move(new_folder); !r) return std::unexpected(r.error());
  if (auto r = move_draft_file(old_folder, new_folder); !r) return std::unexpected(r.error());
  // From here the folder has moved: a failure puts it back after the rollback.
  auto committed = commit_with_listing(*tx, book, book_path);
  if (!committed) {
    tx->rollback();
    (void)move_draft_file(new_folder, old_folder);
  }
  return committed;
}

// Makes draft 1, the novel, the current draft of the book file. If the file now holds a screenplay
// as its primary draft, that one first moves out to a companion, with a backup taken before;
// otherwise a starter volume at most is added.
std::expected<DraftState, AppError> enable_novel_draft(db::Connection& book,
                                                       const fs::path& book_path,
                                                       const fs::path& backup_root) {
  auto primary = primary_draft_id(book);
  if (!primary) return std::unexpected(primary.error());
  if (*primary != kMainDraftId) {
    auto copy = safety_backup(book, book_path, backup_root, "拆分前");
    if (!copy) return std::unexpected(copy.error());
    // The move itself gives draft 1 its starter volume and makes it current,
    // so the listing read inside its transaction is the whole answer.
    std::optional<DraftState> listing;
    const std::int64_t moving[] = {*primary};
    auto moved = move_drafts_to_companions(book, book_path, moving, kMainDraftId, true,
                                           [&]() -> std::expected<void, AppError> {
                                             // Read inside the move's own transaction; an error
                                             // here is returned to the move as its failure.
                                             auto s = resolve_draft_files(book, book_path);
                                             if (!s) return std::unexpected(s.error());
                                             listing = std::move(*s);
                                             return {};
                                           });
    // The message names the backup as well as the cause, so the user can find the state from
    // before the attempt.
    if (!moved)
      return std::unexpected(AppError::script("无法建立小说主稿，拆分前备份在 " + path_text(*copy) +
                                              "。" + moved.error().text()));
    return std::move(*listing);
  }
  auto tx = db::Transaction::begin(book);
  if (!tx) return std::unexpected(tx.error());
  // primary_draft_id also answers 1 when it finds nothing, so whether draft 1 has content must be
  // asked separately.
  auto has_content = db::query_int64(book,
                                     "SELECT EXISTS(SELECT 1 FROM volumes WHERE draft_id = 1 UNION "
                                     "ALL SELECT 1 FROM chapters WHERE draft_id = 1)");
  if (!has_content) return std::unexpected(has_content.error());
  // A draft that has a volume or a chapter keeps its structure as it is.
  if (has_content->value_or(0) == 0)
    if (auto r = insert_starter_volume(book); !r) return std::unexpected(r.error());
  if (auto r = write_current_draft(book, kMainDraftId); !r) return std::unexpected(r.error());
  return commit_with_listing(*tx, book, book_path);
}

// Turns a title into a file name beside the book and adds a number while the name is taken. The
// title " A/B: 1. " is trimmed, its slash and colon become underscores and the last dot goes,
// which gives "A_B_ 1.dirad", then "A_B_ 1 (2).dirad" if that exists. It creates nothing, so the
// name is free only as of the check.
fs::path free_book_path_for(const fs::path& book_path, std::string_view title) {
  std::string_view trimmed = text::trim_white(title);
  std::string name;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    // Without the cast, bytes of 0x80 and above could be negative and pass as control characters
    // below 0x20, which would break up Chinese titles.
    unsigned char c = static_cast<unsigned char>(trimmed[i]);
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < trimmed.size() && static_cast<unsigned char>(trimmed[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(trimmed[i + 1]) >= 0x80) {
      name += '_';
      ++i;
    } else if (c < 0x20 || c == 0x7F ||
               std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) !=
                   std::string_view::npos) {
      name += '_';
    } else {
      name += static_cast<char>(c);
    }
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  // A title such as "..." has nothing left at this point.
  if (name.empty()) name = "新作品";
  fs::path folder = book_path.parent_path();
  auto free = [](const fs::path& p) {
    std::error_code ec;
    // A path that cannot be inspected counts as free, which also keeps the loop below from running
    // on without end in an unreadable folder. A dangling link counts as taken, because links are
    // not followed.
    return fs::symlink_status(p, ec).type() == fs::file_type::not_found || ec;
  };
  fs::path candidate = folder / (name + ".dirad");
  // Counting starts at 2, the plain name being the first.
  for (int n = 2; !free(candidate); ++n)
    candidate = folder / (name + " (" + std::to_string(n) + ").dirad");
  return candidate;
}

// Reads the figures of each draft from the file that holds it, through read-only connections. Any
// error ends the whole count, while a draft that the listing reports as missing is left out of the
// result.
std::expected<std::vector<DraftWords>, AppError> draft_word_stats(const fs::path& book_path) {
  auto book = open_work_readonly(book_path);
  if (!book) return std::unexpected(book.error());
  auto listing = resolve_draft_files(*book, book_path);
  if (!listing) return std::unexpected(listing.error());
  auto work_id = require_work_id(*book);
  if (!work_id) return std::unexpected(work_id.error());
  // Used on the book and on companions alike, since both keep the draft under the same id.
  auto read_figures = [](db::Connection& conn,
                         std::int64_t id) -> std::expected<DraftWords, AppError> {
    // Asked of the file being read, so a companion whose own row is still marked deleted gives an
    // error here.
    auto live = db::exists(conn, "SELECT 1 FROM drafts WHERE id = ?1 AND deleted_at IS NULL", id);
    if (!live) return std::unexpected(live.error());
    if (!*live) return std::unexpected(AppError::script("找不到这份稿，它可能已被删除"));
    DraftWords words{id, 0, 0};
    auto total = db::query_value<std::int64_t>(
        conn, "SELECT COALESCE(SUM(word_count), 0) FROM live_chapters WHERE draft_id = ?1", id);
    if (!total) return std::unexpected(total.error());
    words.book_words = total->value_or(0);
    // The day is that of the local clock; a draft with no log row for it counts 0 words today.
    auto today = db::query_value<std::int64_t>(
        conn,
        "SELECT words FROM writing_log_drafts WHERE day = date('now', 'localtime') AND draft_id = "
        "?1",
        id);
    if (!today) return std::unexpected(today.error());
    words.today_words = today->value_or(0);
    return words;
  };
  std::vector<DraftWords> out;
  for (auto& d : listing->drafts) {
    // One lost file must not hide the figures of the other drafts.
    if (d.missing) continue;
    auto entry = draft_file_path(*book, d.id);
    if (!entry) return std::unexpected(entry.error());
    std::expected<DraftWords, AppError> figures;
    // Without an entry the draft's chapters are in the book file, whose connection is already
    // open.
    if (!*entry) {
      figures = read_figures(*book, d.id);
    } else {
      auto path = locate_draft_file(book_path, **entry, *work_id, d.id);
      if (!path) return std::unexpected(path.error());
      auto companion = open_work_readonly(*path);
      if (!companion) return std::unexpected(companion.error());
      figures = read_figures(*companion, d.id);
    }
    if (!figures) return std::unexpected(figures.error());
    out.push_back(*figures);
  }
  return out;
}

}  // namespace quillstead::work
