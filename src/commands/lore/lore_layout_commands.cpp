/*
 * Serves two kinds of book-wide settings: the biography layout, reached by its path alone through
 * on_named_book, and the custom card types, reached with the full book arguments through
 * on_checked_book. Both layout handlers end in layout_answer, so a read and an edit answer in the
 * same form. An edit also carries the layout its caller expects, and both parts are parsed before
 * the book is reached.
 */
#include "commands/lore/lore_layout_commands.h"

#include <optional>
#include <string>

#include "commands/work/on_book.h"
#include "json/args.h"
#include "lore/biography.h"
#include "lore/biography_layout.h"
#include "lore/custom_types.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "work/paths.h"

namespace quillstead::commands {

using session::on_checked_book;
using session::read_book_args;

namespace {

using lib::CommandContext;
using lib::CommandResult;

// Shared by the read and the edit, so either one answers with a whole layout or with the failure
// of its AppError.
CommandResult layout_answer(const std::expected<lore::BiographyLayout, AppError>& layout) {
  if (!layout) return lib::fail(layout.error());
  return lore::write_biography_layout(*layout);
}

// The layout belongs to the book, whichever draft is current.
CommandResult get_biography_layout(CommandContext& ctx) {
  auto path = json::required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!path) return lib::fail_text(path.error());
  return on_named_book(ctx, *path, [](work::OpenBook& open) {
    return layout_answer(lore::load_biography_catalog(open.conn));
  });
}

CommandResult edit_biography_item(CommandContext& ctx) {
  auto path = json::required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!path) return lib::fail_text(path.error());
  // `expected` and `edit` are each taken raw and then parsed. A missing one gets the text of
  // required_arg, a malformed one the invalid argument text that names it.
  auto expected_arg = json::required_arg<json::Json>(ctx.args, ctx.name, "expected");
  if (!expected_arg) return lib::fail_text(expected_arg.error());
  auto expected = lore::biography_layout_from_json(*expected_arg);
  if (!expected)
    return lib::fail_text(json::invalid_args_text(ctx.name, "expected", expected.error()));
  auto edit_arg = json::required_arg<json::Json>(ctx.args, ctx.name, "edit");
  if (!edit_arg) return lib::fail_text(edit_arg.error());
  auto edit = lore::parse_biography_edit(*edit_arg);
  if (!edit) return lib::fail_text(json::invalid_args_text(ctx.name, "edit", edit.error()));
  return on_named_book(ctx, *path, [&](work::OpenBook& open) {
    // A companion draft file is never written here.
    auto conn = work::main_file_connection(open);
    // Failing here ends the command before the edit is applied. On success two layers come off
    // below: the expected and the pointer in it.
    if (!conn) return lib::fail(conn.error());
    return layout_answer(lore::apply_biography_edit(**conn, *expected, *edit));
  });
}

CommandResult list_custom_entity_types(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return on_checked_book(ctx, *args, [](work::OpenBook& open) -> CommandResult {
    auto types = lore::read_custom_entity_types(open.conn);
    if (!types) return lib::fail(types.error());
    // Made an array from the start, so a book without custom types answers [] and not null.
    json::OrderedJson out = json::OrderedJson::array();
    for (const auto& t : *types) out.push_back(lore::custom_entity_type_json(t));
    return out;
  });
}

CommandResult create_custom_entity_type(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto name = json::required_arg<std::string>(ctx.args, ctx.name, "name");
  if (!name) return lib::fail_text(name.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    std::optional<std::string> book_file;
    // Filled only when the current draft lies outside the main file; the call below then gets the
    // book file's path as well as the draft's connection. For a draft in the main file it gets a
    // null pointer.
    if (!work::draft_in_main_file(open)) book_file = work::path_text(open.path);
    // The pointer refers to the string inside book_file, which lives until this lambda returns.
    auto created =
        lore::create_custom_entity_type(open.conn, *name, book_file ? &*book_file : nullptr);
    if (!created) return lib::fail(created.error());
    return lore::custom_entity_type_json(created->type);
  });
}

}  // namespace

void register_lore_layout_commands(lib::CommandTable& table) {
  table.add("get_biography_layout", &get_biography_layout);
  table.add("edit_biography_item", &edit_biography_item);
  table.add("list_custom_entity_types", &list_custom_entity_types);
  table.add("create_custom_entity_type", &create_custom_entity_type);
}

}  // namespace quillstead::commands
