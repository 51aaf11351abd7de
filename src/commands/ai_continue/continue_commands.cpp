#include "commands/ai_continue/continue_commands.h"

#include <string>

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

CommandResult ai_continue_stop(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto session_id = json::required_arg<std::string>(ctx.args, ctx.name, "session");
  if (!session_id) return lib::fail_text(session_id.error());
  auto request_id = json::required_arg<std::string>(ctx.args, ctx.name, "requestId");
  if (!request_id) return lib::fail_text(request_id.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    ai::llm::stop_session_request(book.continue_session, *session_id, *request_id);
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
  table.add("ai_continue_stop", &ai_continue_stop);
  table.add("ai_continue_close", &ai_continue_close);
}

}  // namespace quillstead::commands
