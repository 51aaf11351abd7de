/*
 * Two handlers read their arguments and pass the work to the conversion code: one starts a run,
 * the other stops it. The start leaves all locking to start_script_conversion, while the cancel
 * holds the book lock just long enough to match the run and settle it.
 */
#include "commands/script/script_run_commands.h"

#include <mutex>
#include <optional>
#include <string>

#include "commands/script/run_context.h"
#include "commands/script/script_start.h"
#include "convert/run_control.h"
#include "json/args.h"
#include "lib/record_arg.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::convert {

namespace {

using lib::CommandContext;
using lib::CommandResult;

CommandResult script_start(CommandContext& ctx) {
  auto book = session::read_book_args(ctx);
  if (!book) return lib::fail_text(book.error());
  auto target = lib::read_record_arg(ctx, "target", screenplay::read_target);
  if (!target) return lib::fail_text(target.error());
  auto ticket = json::required_arg<std::uint64_t>(ctx.args, ctx.name, "ticket");
  if (!ticket) return lib::fail_text(ticket.error());
  auto permit = json::required_arg<std::uint64_t>(ctx.args, ctx.name, "permit");
  if (!permit) return lib::fail_text(permit.error());
  StartArgs args{std::move(book->book_path), book->active_draft, std::move(*target), *ticket,
                 *permit};
  // The start answers JSON text, so it is parsed back here to go out as a value and not as one
  // quoted string.
  auto answer = start_script_conversion(ctx.shell, args);
  if (!answer) return lib::fail(std::move(answer.error()));
  return lib::OrderedJson::parse(*answer);
}

CommandResult script_cancel(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto run_id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "runId");
  if (!run_id) return lib::fail_text(run_id.error());
  auto& state = ctx.shell.state<session::AppState>();
  std::optional<StoppedRun> stopped;
  {
    std::lock_guard lock(state.book_slot.mutex);
    auto book = session::checked_book(state, args->book_path, args->active_draft);
    if (!book) return lib::fail(std::move(book.error()));
    const ActiveRun* run = active_run(**book);
    // Another run's id, or another draft's run, stops nothing.
    if (!run || !run->shared || run->shared->draft_id != args->active_draft ||
        run->shared->run_id != *run_id)
      return lib::OrderedJson(nullptr);
    // Settled under the same lock that matched the run id, so no other run can take the slot
    // between the check and the stop.
    auto settled = stop_script_run(script_run_slot(**book));
    if (!settled) return lib::fail(std::move(settled.error()));
    stopped = *settled;
  }
  // The stopped run's ids were taken out of the locked block, so the event goes out with the lock
  // released. With nothing settled no event is sent, and the command still answers null.
  if (stopped)
    emit_script_event(ctx.shell, kProgressEvent, args->book_path, stopped->draft_id,
                      stopped->episode_id, std::nullopt);
  return lib::OrderedJson(nullptr);
}

}  // namespace

void register_script_run_commands(lib::CommandTable& table) {
  table.add("script_start", script_start);
  table.add("script_cancel", script_cancel);
}

}  // namespace quillstead::convert
