/*
 * Runs three edits that write facts to one draft and answer, as text, the patch their writer
 * returned. facts_edit and facts_restore share apply_patch_command and differ only in the mode it
 * builds. All three end in on_shown_draft, which checks the book and the draft before the body may
 * write.
 */
#include "commands/facts/fact_edit_commands.h"

#include "fact_edit/apply_patch.h"
#include "fact_edit/fact_patch.h"
#include "fact_edit/plan_fulfill.h"
#include "json/fields.h"
#include "lib/record_arg.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;
using session::on_checked_book;
using session::read_book_args;

// The written facts belong to the draft the page shows; a page that sends
// another draft is out of date.
template <class Body>
CommandResult on_shown_draft(CommandContext& ctx, const session::BookArgs& args, std::int64_t draft,
                             Body&& body) {
  return on_checked_book(ctx, args, [&](work::OpenBook& book) -> CommandResult {
    // Draft 5 sent while the book arguments name draft 3 as active answers book_changed, and the
    // body never runs.
    if (draft != args.active_draft) return lib::fail(AppError::book_changed());
    // The body must return an expected that holds the undo patch; its error is answered as it
    // stands.
    auto undo = body(book.conn);
    if (!undo) return lib::fail(undo.error());
    return lib::Answer(facts::patch_text(*undo));
  });
}

CommandResult apply_patch_command(CommandContext& ctx, bool restore) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft = json::required_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft) return lib::fail_text(draft.error());
  auto patch = lib::read_record_arg(ctx, "patch", facts::read_patch);
  if (!patch) return lib::fail_text(patch.error());
  facts::PatchMode mode;
  mode.restore = restore;
  // A restore does not read creatingLane: sent along, it has no effect, and a malformed one raises
  // no error. The flag then keeps the default of PatchMode.
  if (!restore) {
    auto lane = json::optional_arg<bool>(ctx.args, ctx.name, "creatingLane");
    if (!lane) return lib::fail_text(lane.error());
    mode.creating_lane = lane->value_or(false);
  }
  return on_shown_draft(ctx, *args, *draft, [&](db::Connection& conn) {
    // The patch is moved out of the enclosing variable, so this body can run only once;
    // on_shown_draft calls it a single time.
    return facts::apply_fact_patch(conn, *draft, std::move(*patch), mode);
  });
}

CommandResult facts_edit(CommandContext& ctx) { return apply_patch_command(ctx, false); }
CommandResult facts_restore(CommandContext& ctx) { return apply_patch_command(ctx, true); }

CommandResult setting_plan_fulfill(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft = json::required_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft) return lib::fail_text(draft.error());
  auto plan = lib::read_record_arg(ctx, "plan", lore::read_plan);
  if (!plan) return lib::fail_text(plan.error());
  // No mode is needed here, and the result leaves the same way as that of a patch edit, through
  // patch_text.
  return on_shown_draft(ctx, *args, *draft, [&](db::Connection& conn) {
    return facts::fulfill_setting_plan(conn, *draft, *plan);
  });
}

}  // namespace

void register_fact_edit_commands(lib::CommandTable& table) {
  table.add("facts_edit", &facts_edit);
  table.add("facts_restore", &facts_restore);
  table.add("setting_plan_fulfill", &setting_plan_fulfill);
}

}  // namespace quillstead::commands
