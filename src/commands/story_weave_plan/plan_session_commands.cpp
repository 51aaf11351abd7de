#include "commands/story_weave_plan/plan_session_commands.h"

#include <string>

#include "commands/llm/feature_session_commands.h"
#include "commands/story_weave_plan/engine.h"
#include "lib/record_arg.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

CommandResult story_weave_plan_open(CommandContext& ctx) {
  return open_feature_session(ctx, &work::OpenBook::plan_session);
}

CommandResult story_weave_plan_suggest(CommandContext& ctx) {
  auto args = read_session_run_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto request = lib::read_record_arg(ctx, "request", story_weave_plan::read_suggest_request);
  if (!request) return lib::fail_text(request.error());
  auto answer = story_weave_plan::suggest_weave_directions(
      ctx.shell, {std::move(args->book), std::move(args->session_id), std::move(args->request_id),
                  std::move(*request)});
  if (!answer) return lib::fail(std::move(answer.error()));
  return std::move(*answer);
}

// Neither a stop nor a close waits for the request it ends: that answers
// "cancelled" by itself.
CommandResult story_weave_plan_stop(CommandContext& ctx) {
  return stop_feature_request(ctx, &work::OpenBook::plan_session);
}

CommandResult story_weave_plan_close(CommandContext& ctx) {
  return close_feature_session(ctx, &work::OpenBook::plan_session);
}

}  // namespace

void register_plan_session_commands(lib::CommandTable& table) {
  table.add("story_weave_plan_open", &story_weave_plan_open);
  // A request of neither shape, a key given twice included, is refused with
  // the request reader's own text.
  table.add("story_weave_plan_suggest", &story_weave_plan_suggest, "request");
  table.add("story_weave_plan_stop", &story_weave_plan_stop);
  table.add("story_weave_plan_close", &story_weave_plan_close);
}

}  // namespace quillstead::commands
