/*
 * Binds a reveal to a source or removes a reveal, and gathers the registration of the row edit
 * commands in one place. Both handlers follow the same path: arguments are read one after another
 * and the first bad one is refused as text, then a single registry function runs inside
 * run_registry_edit, and the answer is built from the undo it returns.
 */
#include "commands/foreshadow/foreshadow_events.h"
#include "commands/foreshadow/registry/frame.h"
#include "commands/foreshadow/registry/row_edit_commands.h"
#include "foreshadow/reveal_binding.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

CommandResult bind_reveal(CommandContext& ctx) {
  auto args = read_registry_edit_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto reveal = json::required_arg<std::int64_t>(ctx.args, ctx.name, "revealId");
  if (!reveal) return lib::fail_text(reveal.error());
  auto source = lib::read_record_arg(ctx, "source", foreshadow::read_reveal_source);
  if (!source) return lib::fail_text(source.error());
  // The reveal's id and its source are both parsed by now. What can still fail is the binding or
  // the edit around it, and that comes back as an AppError through lib::fail, not as argument
  // text.
  auto undo = run_registry_edit(ctx, *args, [&](db::Connection& conn) {
    return foreshadow::bind_reveal_source(conn, *reveal, *source);
  });
  if (!undo) return lib::fail(undo.error());
  return registry_result_json(*undo);
}

CommandResult remove_reveal(CommandContext& ctx) {
  auto args = read_registry_edit_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto reveal = json::required_arg<std::int64_t>(ctx.args, ctx.name, "revealId");
  if (!reveal) return lib::fail_text(reveal.error());
  auto undo = run_registry_edit(ctx, *args, [&](db::Connection& conn) {
    return foreshadow::remove_registry_reveal(conn, *reveal);
  });
  if (!undo) return lib::fail(undo.error());
  return registry_result_json(*undo);
}

}  // namespace

void register_reveal_binding_commands(lib::CommandTable& table) {
  table.add("foreshadow_bind_reveal", &announcing_foreshadow<&bind_reveal>);
  table.add("foreshadow_remove_reveal", &announcing_foreshadow<&remove_reveal>);
}

// The one call that adds the whole group to the table. A new row edit command needs its register
// function called here, unless something else registers it.
void register_row_edit_commands(lib::CommandTable& table) {
  register_reveal_binding_commands(table);
  register_merge_clues_command(table);
  register_remove_rows_command(table);
  register_assign_command(table);
  register_add_clue_passage_command(table);
}

}  // namespace quillstead::commands
