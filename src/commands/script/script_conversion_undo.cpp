/*
 * Puts the active screenplay draft back to its state before the last conversion, using the undo
 * record in the draft and the backup copy that record names. All of it runs in one hold of the
 * book check, in a fixed order: refuse a busy draft, load the record, check the copy's path,
 * restore, and only then clear the run's outcome and prune old copies.
 */
#include "commands/script/script_conversion_undo.h"

#include <filesystem>
#include <set>
#include <string>

#include "backup/backup.h"
#include "convert/run_state.h"
#include "convert/undo_restore.h"
#include "prefs/prefs.h"
#include "script/conversion_undo.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "work/open_book.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

CommandResult script_conversion_undo(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  // The preferences file is read before the lock: it names the backup root.
  const auto& folders = ctx.shell.folders();
  const std::filesystem::path root =
      backup::backup_root_dir(folders, prefs::load_prefs(folders.config));
  auto& state = ctx.shell.state<session::AppState>();
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // This comes first so that a draft in use is not changed beneath its user.
    if (auto busy = convert::busy_draft_error(book, args->active_draft)) return lib::fail(*busy);
    auto record = script::load_conversion_undo(book.conn);
    if (!record) return lib::fail(std::move(record.error()));
    if (!*record) return lib::fail(AppError::script(std::string(convert::kNoUndoText)));
    const convert::BackupPlace place{book.path, root};
    auto copy = convert::checked_backup_path(**record, place);
    if (!copy) return lib::fail(std::move(copy.error()));
    // A failure returns here, before the outcome is cleared or a backup copy is pruned.
    if (auto r = convert::undo_conversion(book.conn, **record, *copy, state.wall_clock.micros());
        !r)
      return lib::fail(std::move(r.error()));
    // The kept outcome tells of the conversion just undone; left in place, the progress command
    // would still report it.
    convert::script_run_slot(book).outcome.reset();
    // No record names the draft's older copies any more; the one just used
    // stays, as the author's way back.
    convert::prune_conversion_backups(book.conn, place, {*copy},
                                      &convert::script_run_slot(book).backup_copies);
    return lib::OrderedJson(nullptr);
  });
}

}  // namespace

void register_script_conversion_undo_command(lib::CommandTable& table) {
  table.add("script_conversion_undo", script_conversion_undo);
}

}  // namespace quillstead::commands
