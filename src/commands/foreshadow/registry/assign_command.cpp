/*
 * Turns the selected rows and an optional target sent by the page into a single registry edit that
 * can be undone, and answers with the resulting reveal id, or null, beside the undo token.
 */
#include "commands/foreshadow/foreshadow_events.h"
#include "commands/foreshadow/registry/row_edit_commands.h"
#include "foreshadow/registry_rows.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

CommandResult assign(CommandContext& ctx) {
  auto args = read_registry_edit_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto rows = lib::read_record_arg(ctx, "rows", foreshadow::read_selections);
  if (!rows) return lib::fail_text(rows.error());
  // Read as raw JSON first, so that an absent target and a malformed one stay apart: the first
  // leaves `target` empty and goes on to the edit, the second is refused before the edit starts.
  auto raw_target = json::optional_arg<json::Json>(ctx.args, ctx.name, "target");
  if (!raw_target) return lib::fail_text(raw_target.error());
  std::optional<foreshadow::AssignTarget> target;
  if (*raw_target) {
    auto read = foreshadow::read_assign_target(**raw_target);
    if (!read) return lib::fail_text(json::invalid_args_text(ctx.name, "target", read.error()));
    target = std::move(*read);
  }
  auto edit = run_registry_step(ctx, *args, [&](db::Connection& conn) {
    return foreshadow::assign_clues_to_reveal(conn, *rows, target);
  });
  if (!edit) return lib::fail(edit.error());
  const auto& reveal = edit->result;
  lib::OrderedJson result = lib::OrderedJson::object();
  // The edit can succeed without a reveal; the key is then written as null, not left out.
  result["revealId"] = reveal ? lib::OrderedJson(*reveal) : lib::OrderedJson(nullptr);
  lib::OrderedJson answer = lib::OrderedJson::object();
  answer["result"] = std::move(result);
  answer["undo"] = registry_undo_json(edit->undo);
  return answer;
}

}  // namespace

void register_assign_command(lib::CommandTable& table) {
  table.add("foreshadow_assign", &announcing_foreshadow<&assign>);
}

}  // namespace quillstead::commands
