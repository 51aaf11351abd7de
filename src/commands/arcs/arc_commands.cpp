/*
 * Answers the page's requests to list, create, edit, delete and restore arcs and to assign
 * chapters to them. Each handler turns the JSON arguments into typed values, then does its work in
 * a callback that a book access helper runs with the open book or a connection. Argument problems
 * are answered as text before that callback is reached, while errors of the arc code go out
 * through lib::fail. Restoring an arc also reaches into the open book's issued records, which the
 * merge commands fill and check.
 */
#include "commands/arcs/arc_commands.h"

#include <array>
#include <optional>
#include <string>

#include "arcs/arc_edit.h"
#include "arcs/arc_tree.h"
#include "chapters/catalogue.h"
#include "commands/arcs/arc_merge_commands.h"
#include "json/fields.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands {

using session::on_book_file;
using session::on_checked_book;
using session::read_book_args;

namespace {

using lib::CommandContext;
using lib::CommandResult;

// Arc data lives in the main file, whatever the current draft; only list_arcs
// reads the active draft's catalogue, from the file that holds the draft.
CommandResult list_arcs(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    // This connection and the main file's below can be two different ones, so neither may stand in
    // for the other: one gives the chapters, the other the arcs.
    auto catalogue = chapters::load_draft_catalogue(open.conn, args->active_draft);
    if (!catalogue) return lib::fail(catalogue.error());
    auto main = work::main_file_connection(open);
    if (!main) return lib::fail(main.error());
    auto tree = arcs::build_arc_tree(**main, *catalogue);
    if (!tree) return lib::fail(tree.error());
    return arcs::arc_list_json(tree->nodes());
  });
}

CommandResult create_arc(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  struct Create {
    std::string title;
    // A request without a parent reaches arcs::create_arc as an empty optional, never as an id of
    // 0.
    std::optional<std::int64_t> parent_id;
  };
  // Built once, on the first call, and shared by later ones: it binds keys to members and must
  // hold nothing of a single request.
  static const json::Field<Create> kFields[] = {
      json::field<&Create::title>("title"),
      json::field<&Create::parent_id>("parentId"),
  };
  // A second pass over the same arguments: read_book_args took those that name the book, this
  // takes the command's own.
  auto more = json::read_args<Create>(ctx.args, ctx.name, kFields);
  if (!more) return lib::fail_text(more.error());
  return on_book_file(ctx, *args, [&](db::Connection& conn) -> CommandResult {
    auto node = arcs::create_arc(conn, more->title, more->parent_id);
    if (!node) return lib::fail(node.error());
    return arcs::arc_node_json(*node);
  });
}

CommandResult update_arc(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  // Title and colour are optional apart from each other, and their absence is passed on to
  // arcs::update_arc. Filling in a default here would turn "not given" into an empty title or
  // colour 0.
  struct Update {
    std::int64_t arc_id = 0;
    std::optional<std::string> title;
    std::optional<std::int64_t> color;
  };
  static const json::Field<Update> kFields[] = {
      json::field<&Update::arc_id>("arcId"),
      json::field<&Update::title>("title"),
      json::field<&Update::color>("color"),
  };
  auto more = json::read_args<Update>(ctx.args, ctx.name, kFields);
  if (!more) return lib::fail_text(more.error());
  return on_book_file(ctx, *args, [&](db::Connection& conn) -> CommandResult {
    auto node = arcs::update_arc(conn, more->arc_id, {more->title, more->color});
    if (!node) return lib::fail(node.error());
    return arcs::arc_node_json(*node);
  });
}

struct ArcId {
  std::int64_t arc_id = 0;
};

// Serves both delete_arc (deleted true) and restore_arc (deleted false). The argument errors are
// worded with ctx.name, so the shared body needs no name of its own.
CommandResult mark_one_arc(CommandContext& ctx, bool deleted) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  static const json::Field<ArcId> kFields[] = {json::field<&ArcId::arc_id>("arcId")};
  auto more = json::read_args<ArcId>(ctx.args, ctx.name, kFields);
  if (!more) return lib::fail_text(more.error());
  return on_book_file(ctx, *args, [&](work::OpenBook& book, db::Connection& conn) -> CommandResult {
    // A list of one, because marking and forgetting both work on lists; set_arcs_deleted goes
    // through the same two calls with many ids.
    const std::array<std::int64_t, 1> ids{more->arc_id};
    if (auto r = arcs::mark_arcs_deleted(conn, ids, deleted); !r) return lib::fail(r.error());
    // Only a restore spends merge records, and only once the marking has succeeded: a failed
    // restore leaves the undo usable. Restoring arc 7 spends a record noted with [7,9] and keeps
    // one noted with [4].
    if (!deleted) forget_merges_folding(book.issued, ids);
    return lib::OrderedJson(nullptr);
  });
}

CommandResult delete_arc(CommandContext& ctx) { return mark_one_arc(ctx, true); }
CommandResult restore_arc(CommandContext& ctx) { return mark_one_arc(ctx, false); }

CommandResult set_chapter_arcs(CommandContext& ctx) {
  struct Changes {
    std::vector<arcs::ArcChange> changes;
  };
  static const json::Field<Changes> kFields[] = {
      json::field_with<&Changes::changes>("changes", arcs::read_arc_changes),
  };
  // The changes are read before any book check.
  auto more = json::read_args<Changes>(ctx.args, ctx.name, kFields);
  if (!more) return lib::fail_text(more.error());
  // With both the changes and the book arguments wrong, the answer is the error on the changes,
  // the reverse of the other handlers here.
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return on_book_file(ctx, *args, [&](db::Connection& conn) -> CommandResult {
    auto before = arcs::set_chapter_arcs(conn, more->changes);
    if (!before) return lib::fail(before.error());
    return arcs::arc_changes_json(*before);
  });
}

}  // namespace

void register_arc_commands(lib::CommandTable& table) {
  table.add("list_arcs", &list_arcs);
  table.add("create_arc", &create_arc);
  table.add("update_arc", &update_arc);
  table.add("delete_arc", &delete_arc);
  table.add("restore_arc", &restore_arc);
  table.add("set_chapter_arcs", &set_chapter_arcs);
}

}  // namespace quillstead::commands
