/*
 * Answers one suggestion call, either for plan directions or for a beat, in three stages. With the
 * book locked it checks the book, builds the prompt and begins a request on the book's plan
 * session; it then asks the model with the lock released; finally it locks again, makes sure the
 * same opening of the book is still there and finishes the session request. Both kinds of call are
 * reduced to an Ask, which pairs the chat with the function that judges its reply, so ask_model
 * need not know which one it serves.
 */
#include "commands/story_weave_plan/engine.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "commands/inspiration/inspiration_access.h"
#include "commands/story_weave_plan/acceptance.h"
#include "commands/story_weave_plan/beats/context.h"
#include "commands/story_weave_plan/plan_context.h"
#include "commands/story_weave_plan/plan_prompts.h"
#include "commands/story_weave_plan/system_text.h"
#include "inspiration/access.h"
#include "inspiration/plan.h"
#include "llm/bounded_call.h"
#include "llm/error_text.h"
#include "llm/sessions.h"
#include "lore/card_briefs.h"
#include "prefs/ai_provider.h"
#include "prefs/prefs.h"
#include "session/app_state.h"
#include "work/drafts.h"

namespace quillstead::commands::story_weave_plan {

namespace {

namespace p = prompts;
using inspiration::PlanInspiration;

constexpr std::size_t kMostItems = 5;
// Works together with kModelPhase: the attempts share the 30 seconds, they do not get 30 each.
constexpr int kAttempts = 2;
constexpr std::chrono::seconds kModelPhase{30};
// Ceilings on the length of a reply, passed along with the chat; a reply cut off by its ceiling
// counts as a failed attempt in ask_model.
constexpr std::uint32_t kBeatTokens = 1400;
constexpr std::uint32_t kItemsTokens = 1050;
constexpr std::uint32_t kFiveTokens = 800;
constexpr std::uint32_t kReplacementTokens = 256;

AppError refused(std::string_view text) { return AppError::story_weave(std::string(text)); }

// The chosen items, redacted, in the order the author chose them.
std::expected<std::vector<PlanInspiration>, AppError> prepare_items(platform::Shell& shell,
                                                                    const PlanRequest& request) {
  const auto& ids = request.inspiration_ids;
  if (ids.empty()) return std::vector<PlanInspiration>{};
  // A replacement takes no inspiration, so ids sent with one are refused before any setting or
  // store is consulted.
  if (request.replacement) return std::unexpected(refused(p::kReselectInspiration));
  if (auto on = ensure_inspiration_enabled(shell); !on)
    return std::unexpected(lore::error_as_message(std::move(on.error())));
  // The set drops repeats, so a smaller size shows a duplicate: {3, 5, 3} leaves 2 against 3.
  if (ids.size() > kMostItems ||
      std::set<std::int64_t>(ids.begin(), ids.end()).size() != ids.size())
    return std::unexpected(refused(p::kBadInspirationChoice));
  auto prepared = inspiration::with_inspiration_store(
      inspiration_state(shell),
      [&](inspiration::InspirationStore& store)
          -> inspiration::Result<std::vector<PlanInspiration>> {
        std::vector<PlanInspiration> items;
        // One item that cannot be prepared fails the whole request; the prompt is never built from
        // part of the choice.
        for (auto id : ids) {
          auto item = inspiration::prepare_plan_inspiration(store, id);
          if (!item) return std::unexpected(inspiration::InspirationError::message(item.error()));
          items.push_back(std::move(*item));
        }
        return items;
      });
  if (!prepared) return std::unexpected(lore::error_as_message(std::move(prepared.error())));
  return std::move(*prepared);
}

// How one request is asked and its reply judged.
struct Ask {
  ai::llm::ChatRequest chat;
  // An empty result means the reply is unusable, and ask_model then spends its next attempt.
  std::function<std::optional<json::OrderedJson>(std::string_view)> accept;
};

Ask plan_ask(const PlanRequest& request, std::string user, bool script,
             const std::vector<PlanInspiration>& items) {
  std::vector<std::int64_t> ids;
  for (const auto& item : items) ids.push_back(item.id);
  // Items decide first, then the replacement flag; five fresh directions without items are the
  // remaining case.
  const std::uint32_t tokens = !items.empty()        ? kItemsTokens
                               : request.replacement ? kReplacementTokens
                                                     : kFiveTokens;
  return {{plan_system_text_for(request, script), std::move(user), std::nullopt, tokens},
          [rules = direction_rules(request, std::move(ids))](std::string_view reply) {
            return accept_directions(reply, rules);
          }};
}

Ask beat_ask(const beats::Request& request, std::string user, bool script) {
  const bool cause = request.cause.has_value();
  return {{beat_system_text(script, cause), std::move(user), std::nullopt, kBeatTokens},
          cause ? accept_cause : accept_batch};
}

// The model phase: two attempts at most, within one deadline, each a single
// call; a cancel ends it at once.
json::OrderedJson ask_model(const Ask& ask, const ai::llm::SessionGrant& grant,
                            const runtime::SteadyClock& clock) {
  // The request is already open to cancelling when the lock is released, so a cancel may have
  // arrived before the first call.
  if (grant.cancel.raised()) return status_answer("cancelled");
  const auto deadline = clock.now() + kModelPhase;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // If the first attempt took 22 seconds and its reply was unusable, the second gets the
    // remaining 8.
    const auto left = deadline - clock.now();
    if (left <= std::chrono::steady_clock::duration::zero())
      return failure_answer("error", p::kTimedOut);
    auto outcome = ai::llm::chat_until_cut(grant.client, ask.chat, grant.cancel, clock, left);
    // Two layers of failure: the outer one means the call was cut short, by a cancel or by the
    // deadline, and the inner one is the model service's own error.
    if (!outcome)
      return outcome.error() == ai::llm::CallCut::Stopped ? status_answer("cancelled")
                                                          : failure_answer("error", p::kTimedOut);
    if (!*outcome) {
      const auto& error = outcome->error();
      // Only a malformed reply is worth asking again; other errors, such as a refused key, end the
      // phase at once.
      if (error.kind() == ai::llm::LlmError::Kind::BadReply) continue;
      const auto text = ai::llm::describe_llm_error(error, grant.client->name());
      return failure_answer(error.kind() == ai::llm::LlmError::Kind::BadKey ? "key" : "error",
                            text);
    }
    // A truncated reply is dropped without being judged, even if what arrived would parse.
    if ((*outcome)->truncated) continue;
    if (auto accepted = ask.accept((*outcome)->text)) return std::move(*accepted);
  }
  return failure_answer("error", p::kNoUsableReply);
}

}  // namespace

std::expected<json::OrderedJson, AppError> suggest_weave_directions(platform::Shell& shell,
                                                                    SuggestCall call) {
  // Null for a beat request, which is how the rest of the function tells the two kinds apart.
  const auto* plan = std::get_if<PlanRequest>(&call.request);
  std::vector<PlanInspiration> items;
  if (plan) {
    auto prepared = prepare_items(shell, *plan);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    items = std::move(*prepared);
  }

  // The settings file is not the book's: read before the lock.
  const auto& config = shell.folders().config;
  const bool ai_on = prefs::load_prefs(config).ai_enabled;
  const ai::llm::Service chosen = prefs::preferred_provider(config);

  auto& state = shell.state<session::AppState>();
  const runtime::SteadyClock& clock = state.steady_clock;
  // These outlive the locked block below: it fills them, and the model phase and the last check
  // use them without the lock.
  std::optional<Ask> ask;
  std::optional<ai::llm::SessionGrant> grant;
  work::BookToken opening;
  {
    // Held for the prompt and the session's start only, so the book is not blocked while the model
    // is answering.
    std::lock_guard lock(state.book_slot.mutex);
    auto book = session::checked_book(state, call.book.book_path, call.book.active_draft);
    if (!book) return std::unexpected(std::move(book.error()));
    auto& slot = (*book)->plan_session;
    // Turning AI off also ends a request that is still active on this session, and the caller gets
    // an answer, not an error.
    if (!ai_on) {
      ai::llm::drop_active_request(slot);
      return status_answer("expired");
    }
    db::Connection& conn = (*book)->conn;
    // The prompt is built before the session request begins, so a refusal here leaves no request
    // open that would need finishing.
    auto user = plan ? build_plan_context(*plan, conn, items)
                     : beats::build_beat_context(std::get<beats::Request>(call.request), conn);
    if (!user) return std::unexpected(std::move(user.error()));
    auto script = work::draft_is_script(conn, call.book.active_draft);
    if (!script) return std::unexpected(std::move(script.error()));
    ask = plan ? plan_ask(*plan, std::move(*user), *script, items)
               : beat_ask(std::get<beats::Request>(call.request), std::move(*user), *script);
    auto begun =
        ai::llm::begin_session_request(slot, call.session_id, call.request_id, chosen, clock.now());
    if (!begun)
      return status_answer(begun.error() == ai::llm::SessionRefusal::AlreadyStopped ? "cancelled"
                                                                                    : "expired");
    grant = std::move(*begun);
    opening = (*book)->token;
  }

  json::OrderedJson answer = ask_model(*ask, *grant, clock);
  // Read now because the session is told below whether the key was refused; ask_model answers
  // "key" for a BadKey error.
  const bool key_refused = answer["status"] == "key";
  grant.reset();

  std::unique_lock lock(state.book_slot.mutex);
  auto book = session::checked_book_after_call(state, lock, call.book);
  if (!book) return std::unexpected(std::move(book.error()));
  // The same file opened again is another book: the reply is not for it.
  if ((*book)->token != opening) return std::unexpected(AppError::book_changed());
  // Also reached for cancelled and failed answers, so the request is closed whatever the model
  // phase gave; a changed book returns before this.
  ai::llm::finish_session_request((*book)->plan_session, call.session_id, call.request_id,
                                  key_refused, clock.now());
  return answer;
}

}  // namespace quillstead::commands::story_weave_plan
