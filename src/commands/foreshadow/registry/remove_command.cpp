/*
 * Takes selected rows out of the registry as one registry edit: the handler parses what to remove
 * and how, passes both to foreshadow::remove_registry_rows and answers with the edit's undo.
 */
#include "commands/foreshadow/foreshadow_events.h"
#include "commands/foreshadow/registry/row_edit_commands.h"
#include "foreshadow/registry_rows.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

CommandResult remove_rows(CommandContext& ctx) {
  auto args = read_registry_edit_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto rows = lib::read_record_arg(ctx, "rows", foreshadow::read_selections);
  if (!rows) return lib::fail_text(rows.error());
  auto mode = lib::read_record_arg(ctx, "mode", foreshadow::read_remove_mode);
  if (!mode) return lib::fail_text(mode.error());
  // Both records are parsed by now, so an unreadable mode is refused before any row is removed.
  auto undo = run_registry_edit(ctx, *args, [&](db::Connection& conn) {
    return foreshadow::remove_registry_rows(conn, *rows, *mode);
  });
  if (!undo) return lib::fail(undo.error());
  return registry_result_json(*undo);
}

}  // namespace

void register_remove_rows_command(lib::CommandTable& table) {
  table.add("foreshadow_remove", &announcing_foreshadow<&remove_rows>);
}

}  // namespace quillstead::commands
