/*
 * Opens, runs, stops and closes the AI session that continues a chapter of the open book. Open,
 * stop and close hand one and the same slot, continue_session, to the shared feature-session
 * helpers and take no mode. The two starts differ in their mode alone: start_run checks the
 * arguments, packs the app's clocks, state and book access into parts, and waits for the job's
 * answer.
 */
#include "commands/ai_continue/continue_commands.h"

#include <cmath>
#include <optional>
#include <string>

#include "commands/llm/feature_session_commands.h"
#include "commands/world/context/world_prompt_section.h"
#include "context/frame_request.h"
#include "continuation/continue_job.h"
#include "json/args.h"
#include "lib/record_arg.h"
#include "llm/sessions.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using continuation::ContinueMode;
using lib::CommandContext;
using lib::CommandResult;

CommandResult ai_continue_open(CommandContext& ctx) {
  return open_feature_session(ctx, &work::OpenBook::continue_session);
}

// The start commands answer once their run has ended; stops and closes reach
// the run through its session, never by ending the command.
CommandResult start_run(CommandContext& ctx, ContinueMode mode) {
  // Arguments are read in full before the job is built, so a malformed one ends the command with a
  // text error and no run begins.
  auto args = read_session_run_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto request = lib::read_record_arg(ctx, "request", context::read_frame_request);
  if (!request) return lib::fail_text(request.error());
  // The top of the quote the author accepted; the run books no more.
  auto accepted = json::required_arg<double>(ctx.args, ctx.name, "acceptedFen");
  if (!accepted) return lib::fail_text(accepted.error());
  // The finite test is needed beside the sign test: NaN < 0 is false, so NaN would otherwise pass
  // as a limit. 0 is accepted, -0.5 is refused.
  if (!std::isfinite(*accepted) || *accepted < 0)
    return lib::fail_text(
        json::invalid_args_text(ctx.name, "acceptedFen", "expected a non-negative amount"));
  auto& state = ctx.shell.state<session::AppState>();
  // The job reaches the open book only through the lock and the check it is handed.
  auto find = [&state, book = args->book](bool same_draft) {
    // The path is passed either way; with same_draft false the draft goes in as nullopt. The
    // lambda holds its own copy of the book arguments, so the moves out of args below don't touch
    // it.
    return session::checked_book(state, book.book_path,
                                 same_draft ? std::optional(book.active_draft) : std::nullopt);
  };
  // The parts are mostly pointers into the shell and the app state, so both must outlive the job.
  const continuation::SessionParts parts{
      &ctx.shell,        &state.steady_clock,         &state.wall_clock,
      &state.meme_state, &world::continue_world_step, {&state.book_slot.mutex, std::move(find)}};
  auto answer = continuation::run_continue_job(
      parts, {mode, std::move(*request), std::move(args->session_id), std::move(args->request_id),
              std::string(ctx.window), *accepted});
  // The job's error is passed on as a full AppError, unlike the argument failures above, which are
  // plain text.
  if (!answer) return lib::fail(std::move(answer.error()));
  return std::move(*answer);
}

CommandResult ai_continue_start(CommandContext& ctx) { return start_run(ctx, ContinueMode::Prose); }

CommandResult ai_frame_detail_start(CommandContext& ctx) {
  return start_run(ctx, ContinueMode::FrameDetail);
}

CommandResult ai_continue_stop(CommandContext& ctx) {
  return stop_feature_request(ctx, &work::OpenBook::continue_session);
}

CommandResult ai_continue_close(CommandContext& ctx) {
  return close_feature_session(ctx, &work::OpenBook::continue_session);
}

}  // namespace

void register_continue_commands(lib::CommandTable& table) {
  table.add("ai_continue_open", &ai_continue_open);
  table.add("ai_continue_start", &ai_continue_start);
  table.add("ai_frame_detail_start", &ai_frame_detail_start);
  table.add("ai_continue_stop", &ai_continue_stop);
  table.add("ai_continue_close", &ai_continue_close);
}

}  // namespace quillstead::commands
