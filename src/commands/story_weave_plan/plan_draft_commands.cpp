#include "commands/story_weave_plan/plan_draft_commands.h"

#include "commands/story_weave_plan/drafts.h"
#include "json/args.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

// The book check, then `body` with the draft's target id.
template <class Body>
CommandResult on_target(CommandContext& ctx, Body&& body) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto target = json::required_arg<std::string>(ctx.args, ctx.name, "targetId");
  if (!target) return lib::fail_text(target.error());
  return session::on_checked_book(
      ctx, *args, [&](work::OpenBook& book) -> CommandResult { return body(book.conn, *target); });
}

CommandResult story_weave_plan_read(CommandContext& ctx) {
  return on_target(ctx, [](db::Connection& conn, const std::string& target) -> CommandResult {
    auto draft = story_weave_plan::read_plan_draft(conn, target);
    if (!draft) return lib::fail(draft.error());
    if (!*draft) return lib::Answer();
    return lib::Answer(json::OrderedJson(std::move(**draft)));
  });
}

CommandResult story_weave_plan_delete(CommandContext& ctx) {
  return on_target(ctx, [](db::Connection& conn, const std::string& target) -> CommandResult {
    if (auto r = story_weave_plan::delete_plan_draft(conn, target); !r) return lib::fail(r.error());
    return lib::Answer();
  });
}

}  // namespace

void register_plan_draft_commands(lib::CommandTable& table) {
  table.add("story_weave_plan_read", &story_weave_plan_read);
  table.add("story_weave_plan_delete", &story_weave_plan_delete);
}

}  // namespace quillstead::commands
