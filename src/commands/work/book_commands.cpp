/*
 * Carries out the commands that open, create, import, show and close a book, and those that back
 * it up. Opening, creating and importing each prepare a connection and then meet in
 * install_and_answer, which builds the book's state, installs it as the current book and answers
 * with its summary. The two commands that make a backup share run_backup and differ in one flag.
 * The current book lives in the app state's book_slot, whose mutex must be held while the book is
 * looked at.
 */
#include "commands/work/book_commands.h"

#include "backup/backup.h"
#include "commands/work/on_book.h"
#include "json/fields.h"
#include "platform/files.h"
#include "platform/page_path.h"
#include "prefs/prefs.h"
#include "session/book_access.h"
#include "session/book_backup.h"
#include "session/book_install.h"
#include "session/book_stop.h"
#include "work/book_lock.h"
#include "work/drafts.h"
#include "work/new_book.h"
#include "work/opening.h"
#include "work/paths.h"

namespace quillstead::commands {

using session::AppState;
using session::checked_book;
using session::close_current_book;
using session::install_open_book;

namespace fs = std::filesystem;
using json::optional_arg;
using json::required_arg;
using lib::CommandContext;
using lib::CommandResult;
using lib::fail;
using lib::fail_text;
using lib::Json;

namespace {

AppState& app_state(CommandContext& ctx) { return ctx.shell.state<AppState>(); }

CommandResult answer(const work::BookInfo& info) {
  return lib::OrderedJson(work::book_info_json(info));
}

// Summarises and installs a freshly opened or created book, then answers it;
// `done` opens the answer's note when the recent list could not be saved.
CommandResult install_and_answer(
    CommandContext& ctx, std::string_view done, const fs::path& main_path, db::Connection conn,
    std::optional<std::pair<fs::path, std::int64_t>> draft = std::nullopt, work::BookLock lock = {},
    std::optional<std::expected<prefs::PrefsReading, AppError>> settings = std::nullopt) {
  // The opener settled the draft already; a new book has its stored one.
  auto book = draft
                  ? work::opened_book_state(main_path, std::move(conn), draft->second, draft->first)
                  : work::load_opened_book_state(main_path, std::move(conn));
  // The lock moves into the book, so it lives as long as the book does. A created or imported book
  // passes none and gets an empty one.
  book->lock = std::move(lock);
  // The record's draft when it was named, else the stored current draft.
  auto info = draft ? work::open_book_summary(*book) : work::book_summary(book->conn, main_path);
  // The summary is read before the installation, so a failure here leaves the book that is current
  // in its place.
  if (!info) return fail(info.error());
  auto& state = app_state(ctx);
  // This tests the outer optional. A reading that failed in the opener counts as given and is not
  // tried again; create and import pass nothing, so their settings are read here.
  if (!settings) settings = session::read_settings(ctx.shell.folders().config, state);
  // `book` and `settings` are moved away by this call, so only `info` may be used below. A
  // returned value means the recent list was not saved; the book is installed all the same and the
  // answer just gains a note.
  auto unlisted = install_open_book(ctx.shell, state, std::move(book), *info, std::move(*settings));
  auto j = work::book_info_json(*info);
  if (unlisted) j["note"] = session::recent_list_note(done, *unlisted);
  return lib::OrderedJson(std::move(j));
}

// `last` goes out as null when there is no value, so both keys are present in either case.
lib::OrderedJson status_json(const backup::BackupStatus& s) {
  lib::OrderedJson j;
  j["folder"] = s.folder;
  j["last"] = s.last ? lib::OrderedJson(*s.last) : lib::OrderedJson(nullptr);
  return j;
}

// The open book's path when it is the one the command names.
std::expected<fs::path, AppError> checked_open_path(AppState& state, std::string_view book_path) {
  // The path is copied while the mutex is held. The slot may get another book as soon as the lock
  // is released, so a reference into it must not be returned.
  std::lock_guard lock(state.book_slot.mutex);
  auto book = checked_book(state, book_path, std::nullopt);
  if (!book) return std::unexpected(book.error());
  return (*book)->path;
}

// Makes the copy first and reads the status afterwards, so the answer already reflects this run.
CommandResult run_backup(CommandContext& ctx, bool force) {
  auto book_path = required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!book_path) return fail_text(book_path.error());
  auto& state = app_state(ctx);
  auto copied = session::backup_open_book(ctx.shell.folders(), state, force, *book_path);
  if (!copied) return fail(copied.error());
  // The status names the folder by the open book's own spelling of its path.
  auto open_path = checked_open_path(state, *book_path);
  // If the book was closed or replaced after the copy, the path sent with the command takes its
  // place, and a finished copy still answers with its status.
  fs::path path = open_path ? *open_path : fs::path(*book_path);
  return status_json(backup::read_backup_status(ctx.shell.folders(), path));
}

// The import payload as the command bridge's reader checks it: other keys
// of a volume or chapter are ignored.
std::expected<std::vector<work::ImportVolume>, std::string> read_import_volumes(const Json& v) {
  // Static tables are built on the first call and shared by later ones. A member added to
  // ImportChapter or ImportVolume is read only once it has an entry here.
  static const json::Field<work::ImportChapter> kChapter[] = {
      json::field<&work::ImportChapter::title>("title"),
      json::field<&work::ImportChapter::content>("content"),
  };
  // The chapters of a volume go through a second read_records with the chapter table, so its
  // problem text becomes that of the volume's field.
  static const json::Field<work::ImportVolume> kVolume[] = {
      json::field<&work::ImportVolume::title>("title"),
      json::field_with<&work::ImportVolume::chapters>(
          "chapters",
          [](const Json& c) {
            return json::read_records<work::ImportChapter>(c, "struct ImportChapter", kChapter,
                                                           {.closed = false});
          }),
  };
  return json::read_records<work::ImportVolume>(v, "struct ImportVolume", kVolume,
                                                {.closed = false});
}

// Reads in two stages: the argument as raw JSON, then its records by the tables. The second stage
// knows neither the command nor the argument, so both names are put around its text here.
std::expected<std::vector<work::ImportVolume>, std::string> read_volumes(CommandContext& ctx) {
  auto raw = required_arg<Json>(ctx.args, ctx.name, "volumes");
  if (!raw) return std::unexpected(raw.error());
  auto volumes = read_import_volumes(*raw);
  if (!volumes)
    return std::unexpected(json::invalid_args_text(ctx.name, "volumes", volumes.error()));
  return volumes;
}

}  // namespace

// The handlers are declared in the header, which is why they can be entered here ahead of their
// definitions.
void register_book_commands(lib::CommandTable& table) {
  table.add("backup_now", &backup_now);
  table.add("backup_status", &backup_status);
  table.add("backup_tick", &backup_tick);
  table.add("book_main_path", &book_main_path);
  table.add("book_reveal", &book_reveal);
  table.add("close_book", &close_book);
  table.add("create_book", &create_book);
  table.add("current_book", &current_book);
  table.add("import_book", &import_book);
  table.add("open_book", &open_book);
}

// Finds the book, locks it, opens it with its drafts and only then installs it. Each failure on
// the way returns before the installation, so the book that was current stays open.
CommandResult open_book(CommandContext& ctx) {
  auto path = required_arg<platform::PagePath>(ctx.args, ctx.name, "path");
  if (!path) return fail_text(path.error());
  auto found = work::find_book_to_open(path->path());
  if (!found) return fail(found.error());
  // Only the path is moved out of `found`; its connection stays there until open_book_with_drafts
  // takes it.
  const fs::path main_path = std::move(found->main);
  // Before anything is written: a book that another program has open for
  // work is left exactly as it is.
  auto lock = work::lock_book(main_path);
  if (!lock) return fail(lock.error());
  // Read once for the whole open; the recent list reads again only when
  // something saved the settings in between.
  auto settings = session::read_settings(ctx.shell.folders().config, app_state(ctx));
  // Settings that cannot be read do not stop the opening: the defaults supply the backup folder,
  // and the failed reading is handed on as it is.
  fs::path root = backup::backup_root_dir(ctx.shell.folders(),
                                          settings ? settings->prefs : prefs::default_prefs());
  auto opened = work::open_book_with_drafts(main_path, root, std::move(found->conn));
  if (!opened) return fail(opened.error());
  return install_and_answer(ctx, "书已打开", main_path, std::move(opened->conn),
                            std::pair{opened->draft_file, opened->draft_id}, std::move(*lock),
                            std::move(settings));
}

CommandResult create_book(CommandContext& ctx) {
  auto path = required_arg<platform::PagePath>(ctx.args, ctx.name, "path");
  if (!path) return fail_text(path.error());
  auto title = required_arg<std::string>(ctx.args, ctx.name, "title");
  if (!title) return fail_text(title.error());
  auto kind = optional_arg<std::string>(ctx.args, ctx.name, "kind");
  if (!kind) return fail_text(kind.error());
  // A missing kind counts as `dirad`. Another word is refused here, before a file is made.
  if (*kind && **kind != "dirad" && **kind != "script")
    return fail_text(json::invalid_args_text(
        ctx.name, "kind", "unknown variant `" + **kind + "`, expected `dirad` or `script`"));
  bool is_script = *kind && **kind == "script";
  // The first draft is written by a callback on the new file's connection, so seeding is part of
  // making the file and not a later step that could be left out.
  auto made = work::create_new_book_file(path->path(), *title, [is_script](db::Connection& conn) {
    return work::seed_first_draft(conn, is_script);
  });
  if (!made) return fail(made.error());
  // With no draft and no lock passed, install_and_answer loads the draft stored in the new file
  // and leaves the book's lock empty.
  return install_and_answer(ctx, "书已建好", path->path(), std::move(made->conn));
}

CommandResult import_book(CommandContext& ctx) {
  auto path = required_arg<platform::PagePath>(ctx.args, ctx.name, "path");
  if (!path) return fail_text(path.error());
  auto title = required_arg<std::string>(ctx.args, ctx.name, "title");
  if (!title) return fail_text(title.error());
  auto volumes = read_volumes(ctx);
  if (!volumes) return fail_text(volumes.error());
  // One chapter in any volume is enough: two volumes with 0 and 1 chapters pass, two with 0 and 0
  // are refused. The test comes before the file is made, so a refused import leaves nothing on
  // disk.
  bool any = false;
  for (const auto& v : *volumes) any = any || !v.chapters.empty();
  if (!any) return fail(AppError::nothing_to_import());
  auto made = work::create_new_book_file(path->path(), *title, [&](db::Connection& conn) {
    return work::write_imported_book(*volumes, conn);
  });
  if (!made) return fail(made.error());
  return install_and_answer(ctx, "书已导入", path->path(), std::move(made->conn));
}

CommandResult current_book(CommandContext& ctx) {
  auto& state = app_state(ctx);
  // The mutex stays held until the summary has been read through the book's own connection, so the
  // book cannot be replaced halfway. With no book open the answer is an error, not null.
  std::lock_guard lock(state.book_slot.mutex);
  auto& book = state.book_slot.value;
  if (!book) return fail(AppError::no_book_open());
  auto info = work::open_book_summary(*book);
  if (!info) return fail(info.error());
  return answer(*info);
}

// Takes no path: it closes whichever book is current, unlike the commands that name theirs.
CommandResult close_book(CommandContext& ctx) {
  close_current_book(ctx.shell, app_state(ctx));
  return nullptr;
}

CommandResult book_reveal(CommandContext& ctx) {
  auto book_path = required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!book_path) return fail_text(book_path.error());
  // The text from the page serves only to name the book; the path shown in the file manager is the
  // open book's own.
  return on_named_book(ctx, *book_path, [](work::OpenBook& open) -> CommandResult {
    if (auto shown = platform::reveal_in_file_manager(open.path); !shown)
      return fail(AppError::io(shown.error()));
    return nullptr;
  });
}

// Works from a path alone and does not look at the open book, so it also serves for a file that is
// not open.
CommandResult book_main_path(CommandContext& ctx) {
  auto path = required_arg<platform::PagePath>(ctx.args, ctx.name, "path");
  if (!path) return fail_text(path.error());
  auto main_path = work::identify_book_file(path->path());
  if (!main_path) return fail(main_path.error());
  return lib::OrderedJson(work::path_text(*main_path));
}

// A book that is not the open one is an error here, whereas run_backup falls back to the path it
// was sent, because there a copy has already been made.
CommandResult backup_status(CommandContext& ctx) {
  auto book_path = required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!book_path) return fail_text(book_path.error());
  auto open_path = checked_open_path(app_state(ctx), *book_path);
  if (!open_path) return fail(open_path.error());
  return status_json(backup::read_backup_status(ctx.shell.folders(), *open_path));
}

// Here `force` is true, in backup_tick it is false; the answer has the same form in both cases.
CommandResult backup_now(CommandContext& ctx) { return run_backup(ctx, true); }
CommandResult backup_tick(CommandContext& ctx) { return run_backup(ctx, false); }

}  // namespace quillstead::commands
