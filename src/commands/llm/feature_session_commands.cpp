/*
 * Opens, stops and closes the AI session that an open book keeps in one of its slots. The caller
 * chooses the slot through a pointer to member, so the same code serves each feature that has one.
 * Arguments are read first, and the slot is touched only inside on_checked_book. The id answered
 * by an open is what a later stop or close passes as `session`.
 */
#include "commands/llm/feature_session_commands.h"

#include "json/args.h"
#include "session/ai_metering.h"
#include "session/app_state.h"

namespace quillstead::commands {

lib::CommandResult open_feature_session(lib::CommandContext& ctx,
                                        ai::llm::SessionSlot work::OpenBook::*slot) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto permit = json::required_arg<std::uint64_t>(ctx.args, ctx.name, "permit");
  if (!permit) return lib::fail_text(permit.error());
  auto provider = json::required_arg<std::string>(ctx.args, ctx.name, "provider");
  if (!provider) return lib::fail_text(provider.error());
  // The key store may wait on the desktop's keyring: read before the lock.
  const session::AiAccessNow access = session::read_ai_access_now(ctx.shell);
  auto& state = ctx.shell.state<session::AppState>();
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> lib::CommandResult {
    // The slot is assigned only after this succeeds: on a failure the function returns before
    // store_ai_session, which would replace the session held there.
    auto opened = session::open_ai_session(ctx.shell, state, book, *permit, *provider, access);
    if (!opened) return lib::fail(std::move(opened.error()));
    return json::OrderedJson(ai::llm::store_ai_session(
        book.*slot, opened->provider, std::move(opened->client), state.steady_clock.now()));
  });
}

lib::CommandResult stop_feature_request(lib::CommandContext& ctx,
                                        ai::llm::SessionSlot work::OpenBook::*slot) {
  auto args = read_session_run_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return session::on_checked_book(ctx, args->book, [&](work::OpenBook& book) -> lib::CommandResult {
    // Both ids are handed on, so a stop carries the session it was meant for as well as the
    // request.
    ai::llm::stop_session_request(book.*slot, args->session_id, args->request_id);
    return lib::Answer();
  });
}

lib::CommandResult close_feature_session(lib::CommandContext& ctx,
                                         ai::llm::SessionSlot work::OpenBook::*slot) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto session_id = json::required_arg<std::string>(ctx.args, ctx.name, "session");
  if (!session_id) return lib::fail_text(session_id.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> lib::CommandResult {
    auto& held = book.*slot;
    // A close can arrive late. If session A was replaced by B, a close naming A finds B's id here
    // and leaves it alone; an empty slot is passed over too. Either way the caller gets the same
    // null answer.
    if (held && held->session_id == *session_id) ai::llm::drop_active_request(held);
    return lib::Answer();
  });
}

// Reports the first problem only, in the order book arguments, `session`, `requestId`.
std::expected<SessionRunArgs, std::string> read_session_run_args(const lib::CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return std::unexpected(std::move(args.error()));
  auto session_id = json::required_arg<std::string>(ctx.args, ctx.name, "session");
  if (!session_id) return std::unexpected(std::move(session_id.error()));
  auto request_id = json::required_arg<std::string>(ctx.args, ctx.name, "requestId");
  if (!request_id) return std::unexpected(std::move(request_id.error()));
  return SessionRunArgs{std::move(*args), std::move(*session_id), std::move(*request_id)};
}

}  // namespace quillstead::commands
