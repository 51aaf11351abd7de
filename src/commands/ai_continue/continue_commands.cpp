#include "commands/ai_continue/continue_commands.h"

#include <cmath>
#include <string>

#include "commands/ai_continue/continue_job.h"
#include "commands/record_arg.h"
#include "context/frame_request.h"
#include "json/args.h"
#include "llm/sessions.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

CommandResult ai_continue_open(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto permit = json::required_arg<std::uint64_t>(ctx.args, ctx.name, "permit");
  if (!permit) return lib::fail_text(permit.error());
  auto provider = json::required_arg<std::string>(ctx.args, ctx.name, "provider");
  if (!provider) return lib::fail_text(provider.error());
  // The key store may wait on the desktop's keyring: read before the lock.
  const session::AiAccessNow access = session::read_ai_access_now(ctx.shell);
  auto& state = ctx.shell.state<session::AppState>();
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto opened = session::open_ai_session(ctx.shell, state, book, *permit, *provider, access);
    if (!opened) return lib::fail(std::move(opened.error()));
    return json::OrderedJson(ai::llm::store_ai_session(book.continue_session, opened->provider,
                                                       std::move(opened->client),
                                                       state.steady_clock.now()));
  });
}

// The book, the session and the request a start or a stop names.
struct RunArgs {
  session::BookArgs book;
  std::string session_id;
  std::string request_id;
};

std::expected<RunArgs, std::string> read_run_args(const CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return std::unexpected(std::move(args.error()));
  auto session_id = json::required_arg<std::string>(ctx.args, ctx.name, "session");
  if (!session_id) return std::unexpected(std::move(session_id.error()));
  auto request_id = json::required_arg<std::string>(ctx.args, ctx.name, "requestId");
  if (!request_id) return std::unexpected(std::move(request_id.error()));
  return RunArgs{std::move(*args), std::move(*session_id), std::move(*request_id)};
}

// The start commands answer once their run has ended; stops and closes reach
// the run through its session, never by ending the command.
CommandResult start_run(CommandContext& ctx, ContinueMode mode) {
  auto args = read_run_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto request = read_record_arg(ctx, "request", context::read_frame_request);
  if (!request) return lib::fail_text(request.error());
  // The top of the quote the author accepted; the run books no more.
  auto accepted = json::required_arg<double>(ctx.args, ctx.name, "acceptedFen");
  if (!accepted) return lib::fail_text(accepted.error());
  if (!std::isfinite(*accepted) || *accepted < 0)
    return lib::fail_text(
        json::invalid_args_text(ctx.name, "acceptedFen", "expected a non-negative amount"));
  auto answer = run_continue_job(ctx.shell, {mode, std::move(*request), std::move(args->session_id),
                                             std::move(args->request_id), std::move(args->book),
                                             std::string(ctx.window), *accepted});
  if (!answer) return lib::fail(std::move(answer.error()));
  return std::move(*answer);
}

CommandResult ai_continue_start(CommandContext& ctx) { return start_run(ctx, ContinueMode::Prose); }

CommandResult ai_frame_detail_start(CommandContext& ctx) {
  return start_run(ctx, ContinueMode::FrameDetail);
}

CommandResult ai_continue_stop(CommandContext& ctx) {
  auto args = read_run_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return session::on_checked_book(ctx, args->book, [&](work::OpenBook& book) -> CommandResult {
    ai::llm::stop_session_request(book.continue_session, args->session_id, args->request_id);
    return json::OrderedJson(nullptr);
  });
}

CommandResult ai_continue_close(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto session_id = json::required_arg<std::string>(ctx.args, ctx.name, "session");
  if (!session_id) return lib::fail_text(session_id.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto& slot = book.continue_session;
    if (slot && slot->session_id == *session_id) ai::llm::drop_active_request(slot);
    return json::OrderedJson(nullptr);
  });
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
