/*
 * The three handlers decode their arguments first and answer with a refusal at the first one that
 * does not read. Quote builds the prompt and prices it without calling the model. Generate builds
 * the same prompt, puts a client into the open book's world session, waits for the model with the
 * book mutex released, then locks again to clear its own request. Stop works on that same session
 * slot, so every handler touches the slot only while the book is checked and held.
 */
#include "commands/world/world_ai_commands.h"

#include <mutex>
#include <optional>
#include <string>

#include "commands/world/world_ai.h"
#include "json/args.h"
#include "json/parse.h"
#include "llm/access.h"
#include "llm/bounded_call.h"
#include "llm/error_text.h"
#include "llm/sessions.h"
#include "prefs/ai_provider.h"
#include "prefs/prefs.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using ai::llm::ChatAnswer;
using ai::llm::LlmResult;
using lib::CommandContext;
using lib::CommandResult;

constexpr std::string_view kWorldOffText = "世界观已关闭。";
constexpr std::string_view kRequestExpiredText = "请求已过期";
constexpr std::string_view kStoppedText = "已停下，原来的内容都还在。";
constexpr std::string_view kTimedOutText = "等待超时，请检查网络后再试。";
constexpr std::string_view kTooLongText = "结果太长了，请缩小范围后再试。";
constexpr std::string_view kNotJsonText = "AI 返回的结构不完整，请重试。";

AppError lore(std::string_view text) { return AppError::lore(std::string(text)); }

// Gives a view into the caller's text, so that text must outlive the result. Text of nothing but
// these four characters gives an empty view. For " {} \n" the first kept index is 1 and the last
// is 2, so the length is 2 - 1 + 1 = 2.
std::string_view trim_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::expected<json::Json, AppError> read_answer(const LlmResult<ChatAnswer>& answer,
                                                std::string_view provider_name) {
  // A service that let the answer wait is the same wait running out, only
  // noticed sooner.
  if (!answer && answer.error().is_unanswered()) return std::unexpected(lore(kTimedOutText));
  // The provider's name goes into the message, so the author can tell which service refused.
  if (!answer)
    return std::unexpected(AppError::ai(describe_llm_error(answer.error(), provider_name)));
  // Tested before parsing: an answer cut off in the middle would otherwise be reported as broken
  // JSON, which hides that a smaller request could help.
  if (answer->truncated) return std::unexpected(lore(kTooLongText));
  // A repeated key is as unusable as text around the value.
  auto value = json::parse_strict(trim_space(answer->text));
  if (!value) return std::unexpected(lore(kNotJsonText));
  return std::move(*value);
}

CommandResult world_ai_quote(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto request = json::required_arg<world::Suggest>(ctx.args, ctx.name, "request");
  if (!request) return lib::fail_text(request.error());
  // Read before the book lock: the settings file is not the book's.
  const ai::llm::Service provider =
      prefs::preferred_provider(session::ai_access_sources(ctx.shell).config_folder);

  auto& state = ctx.shell.state<session::AppState>();
  std::expected<ai::llm::ChatRequest, std::string> prompt;
  {
    // The book check comes before the prompt is built, so a wrong or changed book is reported
    // ahead of a prompt problem. Pricing needs nothing from the book and runs after the lock is
    // released.
    std::lock_guard lock(state.book_slot.mutex);
    auto book = session::checked_book(state, args->book_path, args->active_draft);
    if (!book) return lib::fail(book.error());
    prompt = world::world_task_prompt(*request);
  }
  if (!prompt) return lib::fail(lore(prompt.error()));
  return world::quote_json(world::quote_world_task(provider, *prompt));
}

// What a run carries out of the first locked block: the id that lets it recognise its own session
// later, and the grant with the client and the cancel handle for the call.
struct StartedRun {
  std::string session_id;
  ai::llm::SessionGrant grant;
};

CommandResult world_ai_generate(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto request = json::required_arg<world::Suggest>(ctx.args, ctx.name, "request");
  if (!request) return lib::fail_text(request.error());
  auto request_id = json::required_arg<std::string>(ctx.args, ctx.name, "requestId");
  if (!request_id) return lib::fail_text(request_id.error());
  auto permit = json::required_arg<std::uint64_t>(ctx.args, ctx.name, "permit");
  if (!permit) return lib::fail_text(permit.error());
  auto asked = json::required_arg<std::string>(ctx.args, ctx.name, "provider");
  if (!asked) return lib::fail_text(asked.error());

  // A request that cannot become a prompt ends here, before the key store is read or a session is
  // opened.
  auto prompt = world::world_task_prompt(*request);
  if (!prompt) return lib::fail(lore(prompt.error()));

  // The settings and the key store are read before the book lock: the store
  // may wait on the desktop's keyring.
  const session::AiAccessNow access = session::read_ai_access_now(ctx.shell);
  // Read out here with the other settings but judged only after the book check below, so a stale
  // book is the first thing reported.
  const bool world_on = prefs::load_prefs(ctx.shell.folders().config).module_on("world");

  auto& state = ctx.shell.state<session::AppState>();
  const runtime::SteadyClock& clock = state.steady_clock;
  // Empty until the locked block fills it. Each path that leaves it empty returns from the
  // handler, so the later uses find a value.
  std::optional<StartedRun> run;
  {
    std::lock_guard lock(state.book_slot.mutex);
    auto book = session::checked_book(state, args->book_path, args->active_draft);
    if (!book) return lib::fail(book.error());
    if (!world_on) return lib::fail(lore(kWorldOffText));
    auto opened = session::open_ai_session(ctx.shell, state, **book, *permit, *asked, access);
    if (!opened) return lib::fail(std::move(opened.error()));
    auto& slot = (*book)->world_session;
    // One clock reading serves both calls, so storing the session and starting its request carry
    // the same moment.
    const auto now = clock.now();
    std::string id =
        ai::llm::store_ai_session(slot, opened->provider, std::move(opened->client), now);
    auto grant = ai::llm::begin_session_request(slot, id, *request_id, opened->provider, now);
    // The session is already stored at this point, so a refused request also clears whatever
    // request the slot holds as active.
    if (!grant) {
      ai::llm::drop_active_request(slot);
      return lib::fail(lore(kRequestExpiredText));
    }
    run = StartedRun{std::move(id), std::move(*grant)};
  }

  // Copied into a string of its own because the next statement moves the client away, while the
  // error text needs the name after the call.
  const std::string provider_name(run->grant.client->name());
  auto outcome = ai::llm::chat_until_cut(std::move(run->grant.client), std::move(*prompt),
                                         run->grant.cancel, clock, kWorldAnswerWait);
  // Two layers can fail. An outer error means the wait itself was cut, by a stop or otherwise by
  // the time limit; an outer success may still hold a service error, which read_answer sorts out.
  std::expected<json::Json, AppError> result =
      !outcome ? std::unexpected(lore(outcome.error() == ai::llm::CallCut::Stopped ? kStoppedText
                                                                                   : kTimedOutText))
               : read_answer(*outcome, provider_name);

  {
    std::unique_lock lock(state.book_slot.mutex);
    auto book = session::checked_book_after_call(state, lock, *args);
    if (!book) {
      // The book's error replaces even a good answer, since the result belongs to a book that no
      // longer passes the check.
      result = std::unexpected(std::move(book.error()));
    } else if (auto& slot = (*book)->world_session; slot && slot->session_id == run->session_id) {
      // While the lock was free another run may have put its own session in the slot. Matching the
      // session id keeps this run from ending that one's request.
      ai::llm::drop_active_request(slot);
    }
  }
  if (!result) return lib::fail(std::move(result.error()));
  return json::OrderedJson(std::move(*result));
}

CommandResult world_ai_stop(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto request_id = json::required_arg<std::string>(ctx.args, ctx.name, "requestId");
  if (!request_id) return lib::fail_text(request_id.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto& slot = book.world_session;
    // A stop that arrives after its run has ended, or after a newer request took the slot, matches
    // no running id. It then changes nothing and still answers null, so the page need not treat it
    // as a failure.
    if (slot && slot->running && slot->running->id == *request_id)
      ai::llm::drop_active_request(slot);
    return json::OrderedJson(nullptr);
  });
}

}  // namespace

void register_world_ai_commands(lib::CommandTable& table) {
  table.add("world_ai_quote", &world_ai_quote);
  table.add("world_ai_generate", &world_ai_generate);
  table.add("world_ai_stop", &world_ai_stop);
}

}  // namespace quillstead::commands
