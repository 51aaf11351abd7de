/*
 * Serves three commands about settings dated by chapters: two lists and one mark. Each handler
 * reads its arguments first and reports a bad one as text, then does its work inside
 * on_checked_book. The impact list and the mark use the open book's connection directly, while the
 * list of moved settings first works out which database file holds the requested draft. Both lists
 * go out through the same item writer, so they share one shape.
 */
#include "commands/facts/moved_settings_commands.h"

#include <vector>

#include "chapters/catalogue.h"
#include "fact_edit/fact_checks.h"
#include "facts/setting_impact.h"
#include "json/fields.h"
#include "lib/record_arg.h"
#include "session/book_access.h"
#include "work/companion.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;
using session::on_checked_book;
using session::read_book_args;

// Single reads, no transaction.
CommandResult chapter_setting_impact(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto ids = json::required_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, "chapterIds");
  if (!ids) return lib::fail_text(ids.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    // All the chapter ids go into one call, so the answer is a single list for the whole
    // selection, not one per chapter.
    auto items = facts::setting_items_at_chapters(open.conn, *ids);
    if (!items) return lib::fail(items.error());
    return lib::OrderedJson(facts::write_setting_items(*items));
  });
}

// A draft's chapters and the facts dated by them share one file: the open one
// for the shown draft, the draft's own file (read-only) for a screenplay kept
// beside the book, else the main file.
std::expected<std::vector<facts::Item>, AppError> moved_in_draft(work::OpenBook& open,
                                                                 std::int64_t active,
                                                                 std::int64_t draft) {
  // The shown draft needs no lookup, as the open connection is already on its file. Every other
  // draft goes through the main file, which is asked where the draft lives.
  if (draft == active) return facts::moved_setting_items(open.conn, draft);
  auto main = work::main_file_connection(open);
  if (!main) return std::unexpected(main.error());
  auto own = chapters::draft_has_own_file(**main, draft);
  if (!own) return std::unexpected(own.error());
  // Only a draft that has its own file needs a path. The connection must match the draft, since
  // the chapters and their facts are read together from one file.
  if (!*own) return facts::moved_setting_items(**main, draft);
  auto entry = work::draft_file_path(**main, draft);
  if (!entry) return std::unexpected(entry.error());
  // No path on record for the draft: the main file answers instead, and this is not treated as an
  // error.
  if (!*entry) return facts::moved_setting_items(**main, draft);
  // The connection opened here belongs to this function. The items are returned as values, so they
  // can be used after it is gone.
  auto file = work::open_draft_file(**main, open.path, work::DraftFile{draft, std::move(**entry)});
  if (!file) return std::unexpected(file.error());
  return facts::moved_setting_items(*file, draft);
}

// Any live draft may be read, not only the one shown.
CommandResult chapter_settings_moved(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft = json::required_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft) return lib::fail_text(draft.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    auto items = moved_in_draft(open, args->active_draft, *draft);
    if (!items) return lib::fail(items.error());
    return lib::OrderedJson(facts::write_setting_items(*items));
  });
}

CommandResult chapter_setting_implemented(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  // The kind is parsed by its own reader, so an unknown one is turned down before the book is
  // touched.
  auto kind = lib::read_record_arg(ctx, "kind", facts::read_item_kind);
  if (!kind) return lib::fail_text(kind.error());
  auto id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "id");
  if (!id) return lib::fail_text(id.error());
  auto chapter = json::required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return lib::fail_text(chapter.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    // Kind and id together name the setting, and the chapter id goes along with them. The write
    // goes to the open connection, so unlike the moved list this command does not look up another
    // draft's file.
    auto done = facts::mark_setting_implemented(open.conn, *kind, *id, *chapter);
    if (!done) return lib::fail(done.error());
    // Success carries no data: the answer is a JSON null.
    return lib::OrderedJson(nullptr);
  });
}

}  // namespace

void register_moved_settings_commands(lib::CommandTable& table) {
  table.add("chapter_setting_impact", &chapter_setting_impact);
  table.add("chapter_settings_moved", &chapter_settings_moved);
  table.add("chapter_setting_implemented", &chapter_setting_implemented);
}

}  // namespace quillstead::commands
