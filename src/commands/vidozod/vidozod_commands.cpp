/*
 * Opens a budgeted companion session on the open book, runs its turns, raises its budget and stops
 * a running turn. The session lives in the open book's slot and is guarded by the book lock, so
 * the commands find it again by book path and session id. A turn takes that lock twice, first to
 * reserve cost and then to settle it, and the model's round runs between the two without it.
 * Opening must come first, since its answer carries the id that the other session commands need.
 */
#include "commands/vidozod/vidozod_commands.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "commands/vidozod/history_commands.h"
#include "commands/vidozod/search_commands.h"
#include "commands/vidozod/turn_answers.h"
#include "companion/turn_records.h"
#include "json/args.h"
#include "lib/record_arg.h"
#include "llm/access.h"
#include "llm/bounded_call.h"
#include "llm/providers.h"
#include "llm/sessions.h"
#include "prefs/ai_provider.h"
#include "prefs/prefs.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using ai::llm::Service;
using lib::CommandContext;
using lib::CommandResult;

constexpr std::string_view kAiOff = "AI 已关闭，可以在设置里重新打开";
constexpr std::string_view kSessionGone = "vu会话已结束，请重新发送";

AppError ai_error(std::string_view text) { return AppError::ai(std::string(text)); }

// The provider the settings choose: OpenAI only for exactly "openai".
Service chosen_provider(const prefs::Prefs& prefs) {
  return prefs.ai_provider == "openai" ? Service::OpenAi : Service::DeepSeek;
}

CommandResult vidozod_open(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto provider = json::required_arg<std::string>(ctx.args, ctx.name, "provider");
  if (!provider) return lib::fail_text(provider.error());
  auto reset = json::required_arg<bool>(ctx.args, ctx.name, "reset");
  if (!reset) return lib::fail_text(reset.error());

  // Settings, key store and client are read and built before any lock.
  const ai::llm::AccessSources sources = session::ai_access_sources(ctx.shell);
  const prefs::Prefs prefs = prefs::load_prefs(sources.config_folder.value_or(""));
  if (!prefs.ai_enabled) return lib::fail(ai_error(kAiOff));
  const Service expected = chosen_provider(prefs);
  // The page names the provider it believes is in use; if the settings have moved on, the session
  // is refused rather than opened with another service.
  if (*provider != ai::llm::provider_name(expected))
    return lib::fail(ai_error("AI 服务商已切换，请确认新服务商后重新发送"));
  auto resolved = ai::llm::access_error_message(prefs::resolve_ai_access(sources));
  if (!resolved) return lib::fail(std::move(resolved.error()));
  // Two layers are told apart here: an error above means that access could not be resolved, while
  // an empty optional means that no access is configured.
  if (!*resolved)
    return lib::fail(AppError::ai("请先在设置里配置 " +
                                  std::string(ai::llm::display_name(expected)) + " 的 API Key"));
  const ai::llm::AiAccess& access = **resolved;
  // The settings and the access come from separate calls, so the provider is compared again on the
  // access that will really be used.
  if (access.provider != expected) return lib::fail(ai_error("AI 服务商已切换，请重新发送"));
  auto built = ai::llm::access_error_message(ai::llm::build_provider(access));
  if (!built) return lib::fail(std::move(built.error()));
  auto on_default =
      ai::llm::access_error_message(ai::llm::with_default_model(access, std::move(*built)));
  if (!on_default) return lib::fail(std::move(on_default.error()));
  // The session gets the metered client, not the bare provider, so that the usage of its rounds is
  // booked.
  auto client = session::new_metered_client(ctx.shell, std::move(*on_default));

  auto balance =
      session::register_vidozod_session(ctx.shell.state<session::AppState>(), args->book_path,
                                        args->active_draft, expected, std::move(client), *reset);
  if (!balance) return lib::fail(std::move(balance.error()));
  return vidozod::balance_json(*balance);
}

// The open book's session when it is the one the page names.
std::expected<ai::llm::VidozodSession*, AppError> named_session(session::AppState& state,
                                                                std::string_view book_path,
                                                                std::optional<std::int64_t> draft,
                                                                std::uint64_t session_id) {
  // The caller must hold the book lock and keep it while using the result, because the pointer
  // leads into the open book's own session slot.
  auto book = session::checked_book(state, book_path, draft);
  if (!book) return std::unexpected(std::move(book.error()));
  auto& slot = (*book)->companion_session;
  // The id guards against a replaced session: a page still holding id 7 is refused once the slot
  // holds id 8, just as when the slot is empty.
  if (!slot || slot->id != session_id) return std::unexpected(ai_error(kSessionGone));
  return &*slot;
}

// What the first locked step of a turn hands to the part that runs without the lock. It holds its
// own client and reservation, so the round never has to touch the session in the slot.
struct TurnStart {
  std::optional<json::OrderedJson> answer;  // set when the turn ends before the round
  ai::llm::TurnReservation reserved;
  ai::llm::SharedProvider client;
};

CommandResult vidozod_turn(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto session_id = json::required_arg<std::uint64_t>(ctx.args, ctx.name, "sessionId");
  if (!session_id) return lib::fail_text(session_id.error());
  auto round = lib::read_record_arg(ctx, "input", companion::read_turn_input);
  if (!round) return lib::fail_text(round.error());

  const prefs::Prefs prefs = prefs::load_prefs(ctx.shell.folders().config);
  if (!prefs.ai_enabled) return lib::fail(ai_error(kAiOff));
  auto& state = ctx.shell.state<session::AppState>();

  // The lambda bounds the lock: each of its returns releases the mutex before the round starts.
  std::expected<TurnStart, AppError> start = [&]() -> std::expected<TurnStart, AppError> {
    std::lock_guard lock(state.book_slot.mutex);
    auto found = named_session(state, args->book_path, args->active_draft, *session_id);
    if (!found) return std::unexpected(std::move(found.error()));
    ai::llm::VidozodSession& session = **found;
    // A session keeps the provider it was opened with, so a change in the settings since then ends
    // the turn here, before anything is reserved.
    if (session.provider != chosen_provider(prefs))
      return std::unexpected(ai_error("AI 服务商已切换，请重新发起对话"));
    auto estimate = companion::estimate_turn(*round, session.client->prices());
    if (!estimate)
      return std::unexpected(ai_error(estimate.error() == companion::EstimateRefusal::Unreadable
                                          ? "vu无法读取这段对话"
                                          : "vu的对话太长，请开启新对话"));
    // The estimate is reserved before the request goes out and under the same lock as the session
    // lookup, so two turns cannot both count on the same remaining budget.
    auto reserved = ai::llm::reserve_turn(session, *estimate);
    if (!reserved) return std::unexpected(std::move(reserved.error()));
    TurnStart out{std::nullopt, std::move(*reserved), session.client};
    // Going over budget is an ordinary answer, not a command failure: the page gets the balance
    // and the flag, and no request is sent.
    if (out.reserved.over_budget)
      out.answer = vidozod::turn_answer_json(ai::llm::vidozod_balance(session), std::nullopt,
                                             std::nullopt, true);
    return out;
  }();
  if (!start) return lib::fail(std::move(start.error()));
  if (start->answer) return std::move(*start->answer);

  // The round runs without the lock; a cancel reaches it through the flag.
  // What the metered client books for it is summed, so that a failed round
  // costs the session what it cost the day's spend.
  auto booked = std::make_shared<std::atomic<std::uint64_t>>(0);
  ai::llm::CallContext booking;
  // The callback owns a share of the counter, so the counter outlives this function if a stopped
  // round still reports usage later. The prices are taken now, since the client is moved away
  // below.
  booking.on_usage = [booked, prices = start->client->prices()](const ai::llm::TokenUsage& usage) {
    const std::uint64_t cost = ai::llm::cost_of(usage, prices);
    std::uint64_t was = booked->load();
    // A failed exchange reloads `was` with the current total, so the retry adds to the fresh
    // value. With was 5 and cost 3, if another report has raised the total to 9, the first try
    // fails and the second stores 12. The sum saturates instead of wrapping.
    while (!booked->compare_exchange_weak(was, ai::llm::saturating_add(was, cost))) {
    }
  };
  auto outcome = ai::llm::tool_round_until_cancelled(std::move(start->client), std::move(*round),
                                                     start->reserved.cancel, std::move(booking));
  std::lock_guard lock(state.book_slot.mutex);
  // The lock was released during the round, so the book may have been closed or the session
  // replaced; the old pointer must not be reused. No draft is named this time, so a switch of
  // draft meanwhile does not discard a reply already paid for.
  auto found = named_session(state, args->book_path, std::nullopt, *session_id);
  if (!found) return lib::fail(std::move(found.error()));
  // An empty outcome means the round was cancelled: the page gets the balance as it stands and a
  // stop text in place of a reply, and settle_turn is not called.
  if (!outcome)
    return vidozod::turn_answer_json(ai::llm::vidozod_balance(**found), std::nullopt,
                                     std::string("vu已停止"), false);
  // The token ties this result to the reservation made at the start, and the booked total carries
  // the cost reported even when the round itself failed.
  auto settled =
      ai::llm::settle_turn(**found, start->reserved.token, std::move(*outcome), booked->load());
  return vidozod::turn_answer_json(settled.balance, settled.reply, settled.error, false);
}

struct SessionArgs {
  std::string book_path;
  std::uint64_t session_id = 0;
};

std::expected<SessionArgs, std::string> read_session_args(const CommandContext& ctx) {
  auto path = json::required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!path) return std::unexpected(std::move(path.error()));
  auto id = json::required_arg<std::uint64_t>(ctx.args, ctx.name, "sessionId");
  if (!id) return std::unexpected(std::move(id.error()));
  return SessionArgs{std::move(*path), *id};
}

// Runs `change` on the named session under the book lock and answers the
// balance it leaves.
template <class Change>
CommandResult on_named_session(CommandContext& ctx, Change&& change) {
  auto args = read_session_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto& state = ctx.shell.state<session::AppState>();
  std::lock_guard lock(state.book_slot.mutex);
  // No draft is checked here, so a budget can be raised or a turn stopped whichever draft is
  // current.
  auto found = named_session(state, args->book_path, std::nullopt, args->session_id);
  if (!found) return lib::fail(std::move(found.error()));
  if (std::expected<void, AppError> changed = change(**found); !changed)
    return lib::fail(std::move(changed.error()));
  return vidozod::balance_json(ai::llm::vidozod_balance(**found));
}

CommandResult vidozod_extend(CommandContext& ctx) {
  return on_named_session(ctx, ai::llm::extend_vidozod_budget);
}

// This can run while a turn is in progress because vidozod_turn does not hold the book lock during
// its round; holding it there would make the cancel wait for the very round it should stop.
CommandResult vidozod_cancel(CommandContext& ctx) {
  return on_named_session(ctx,
                          [](ai::llm::VidozodSession& session) -> std::expected<void, AppError> {
                            ai::llm::cancel_vidozod_turn(session);
                            return {};
                          });
}

}  // namespace

void register_vidozod_commands(lib::CommandTable& table) {
  table.add("vidozod_open", vidozod_open);
  table.add("vidozod_turn", vidozod_turn);
  table.add("vidozod_extend", vidozod_extend);
  table.add("vidozod_cancel", vidozod_cancel);
  table.add("search_text", vidozod::search_text);
  table.add("vidozod_history_read", vidozod::vidozod_history_read);
  table.add("vidozod_history_save", vidozod::vidozod_history_save);
}

}  // namespace quillstead::commands
