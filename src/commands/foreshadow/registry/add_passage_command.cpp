#include "commands/foreshadow/foreshadow_events.h"
#include "commands/foreshadow/registry/passage_args.h"
#include "commands/foreshadow/registry/row_edit_commands.h"
#include "foreshadow/clue_passage.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

// Said when the clue already covers the selection, so that the page does not
// report a passage it did not add.
constexpr std::string_view kAlreadyInClue = "这段原文已在这条伏笔中，没有改动";

CommandResult add_clue_passage(CommandContext& ctx) {
  auto args = read_registry_edit_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto clue = json::required_arg<std::int64_t>(ctx.args, ctx.name, "clueId");
  if (!clue) return lib::fail_text(clue.error());
  auto passage = read_passage_arg(ctx);
  if (!passage) return lib::fail_text(passage.error());
  auto edit = run_registry_step(ctx, *args, [&](db::Connection& conn) {
    return foreshadow::add_passage_to_clue(conn, *clue, *passage);
  });
  if (!edit) return lib::fail(edit.error());
  return registry_edit_answer_noting(*clue, edit->undo, kAlreadyInClue);
}

}  // namespace

void register_add_clue_passage_command(lib::CommandTable& table) {
  table.add("foreshadow_add_clue_passage", &announcing_foreshadow<&add_clue_passage>);
}

}  // namespace quillstead::commands
