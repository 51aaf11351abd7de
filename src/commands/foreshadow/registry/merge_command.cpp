#include "commands/foreshadow/foreshadow_events.h"
#include "commands/foreshadow/registry/frame.h"
#include "commands/foreshadow/registry/row_edit_commands.h"
#include "foreshadow/clue_merge.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

// Said when the source already belongs to the target's group, so that the
// page does not report a merge that did not happen.
constexpr std::string_view kAlreadyMerged = "两处伏笔已经在同一组里，没有改动";

CommandResult merge_clues(CommandContext& ctx) {
  auto args = read_registry_edit_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto source = json::required_arg<std::int64_t>(ctx.args, ctx.name, "sourceClueId");
  if (!source) return lib::fail_text(source.error());
  auto target = json::required_arg<std::int64_t>(ctx.args, ctx.name, "targetClueId");
  if (!target) return lib::fail_text(target.error());
  auto edit = run_registry_step(ctx, *args, [&](db::Connection& conn) {
    return foreshadow::merge_clue_groups(conn, *source, *target);
  });
  if (!edit) return lib::fail(edit.error());
  return registry_edit_answer_noting(edit->result, edit->undo, kAlreadyMerged);
}

}  // namespace

void register_merge_clues_command(lib::CommandTable& table) {
  table.add("foreshadow_merge_clues", &announcing_foreshadow<&merge_clues>);
}

}  // namespace quillstead::commands
