/*
 * Keeps the state of two kinds of conversation, each in a slot the caller owns. An `AiSession` has
 * at most one running request: beginning one cancels its predecessor, and stopping or finishing
 * must name the right session and request. A `VidozodSession` has a budget: a turn is reserved
 * against it, then settled with its real cost or cancelled at its estimate. Nothing here locks the
 * slots, so calls on one slot must not overlap.
 */
#include "llm/sessions.h"

#include <atomic>

#include "llm/error_text.h"

namespace quillstead::ai::llm {

namespace {

// Session ids count up from 1 across every feature.
std::atomic<std::uint64_t> g_session_counter{1};
// Counted apart from the session ids, so the two series may hold equal numbers.
std::atomic<std::uint64_t> g_companion_counter{1};

// 1,500,000,000 becomes 1.5; the budget itself is kept in whole billionths, so rounding here never
// reaches it.
double yuan(std::uint64_t billionths) { return static_cast<double>(billionths) / 1e9; }

bool holds(const SessionSlot& slot, std::string_view session_id) {
  return slot && slot->session_id == session_id;
}

}  // namespace

// The flag is raised before the reset, because the slot's handle on the running request goes with
// the session.
void drop_active_request(SessionSlot& slot) {
  if (slot && slot->running) slot->running->cancel.raise();
  slot.reset();
}

std::string store_ai_session(SessionSlot& slot, Service provider, SharedProvider client,
                             std::chrono::steady_clock::time_point now) {
  drop_active_request(slot);
  std::string id = std::to_string(g_session_counter.fetch_add(1));
  slot = AiSession{id, std::nullopt, std::nullopt, now, std::move(client), provider};
  return id;
}

std::expected<SessionGrant, SessionRefusal> begin_session_request(
    SessionSlot& slot, std::string_view session_id, std::string_view request_id, Service chosen,
    std::chrono::steady_clock::time_point now) {
  if (!holds(slot, session_id)) return std::unexpected(SessionRefusal::Gone);
  // A start time in the future counts as no time at all.
  auto idle = now > slot->started_at ? now - slot->started_at : std::chrono::seconds(0);
  // `started_at` moves at each begin and finish, so idle time runs from the last of these and not
  // from the session's creation. Reaching `kSessionIdle` exactly already ends the session.
  if (slot->provider != chosen || idle >= kSessionIdle) {
    drop_active_request(slot);
    return std::unexpected(SessionRefusal::Gone);
  }
  // A stop can overtake the begin of its own request; the id it left behind keeps that request
  // from starting. Only the latest stopped id is remembered.
  if (slot->stopped_request == request_id) return std::unexpected(SessionRefusal::AlreadyStopped);
  if (slot->running) slot->running->cancel.raise();
  slot->started_at = now;
  SessionRequest request{std::string(request_id), runtime::CancelFlag()};
  // Takes its copy of the flag before `request` is moved into the slot on the next step.
  SessionGrant grant{slot->client, request.cancel};
  slot->running = std::move(request);
  return grant;
}

void stop_session_request(SessionSlot& slot, std::string_view session_id,
                          std::string_view request_id) {
  if (!holds(slot, session_id)) return;
  if (slot->running && slot->running->id == request_id) {
    slot->running->cancel.raise();
    slot->running.reset();
  }
  // Recorded even when no such request runs, which is what lets `begin_session_request` refuse it
  // later.
  slot->stopped_request = std::string(request_id);
}

void finish_session_request(SessionSlot& slot, std::string_view session_id,
                            std::string_view request_id, bool close,
                            std::chrono::steady_clock::time_point now) {
  // A request that was replaced or stopped may still finish late; its id no longer matches the
  // running one, so it can neither clear its successor nor close the session.
  if (!holds(slot, session_id) || !slot->running || slot->running->id != request_id) return;
  slot->running.reset();
  slot->started_at = now;
  if (close) drop_active_request(slot);
}

VidozodBalance vidozod_balance(const VidozodSession& session) {
  return {session.id, yuan(session.spent), yuan(session.estimated), yuan(session.limit)};
}

VidozodBalance place_vidozod_session(VidozodSlot& slot, Service provider, SharedProvider client,
                                     bool reset) {
  // Only an idle session of the same provider is carried on, with its id, spending and limit; the
  // new client replaces the old one. A turn in flight leads to a fresh session even without
  // `reset`.
  if (slot && !slot->turn && slot->provider == provider && !reset) {
    slot->client = std::move(client);
    return vidozod_balance(*slot);
  }
  if (slot && slot->task) slot->task->raise();
  VidozodSession fresh;
  fresh.client = std::move(client);
  fresh.id = g_companion_counter.fetch_add(1);
  fresh.provider = provider;
  slot = std::move(fresh);
  return vidozod_balance(*slot);
}

// Admits one turn at a time and charges nothing yet; the estimate only waits in the turn. With a
// limit of 100 and 70 spent, an estimate of 30 is admitted, while 31 returns token 0 and leaves
// the session unchanged.
std::expected<TurnReservation, AppError> reserve_turn(VidozodSession& session,
                                                      std::uint64_t estimate) {
  if (session.turn) return std::unexpected(AppError::ai("vu正在处理上一条消息"));
  const std::uint64_t remaining =
      session.spent >= session.limit ? 0 : session.limit - session.spent;
  if (estimate > remaining) return TurnReservation{true, 0, {}};
  session.turn_counter += 1;
  TurnReservation reserved{false, session.turn_counter, runtime::CancelFlag()};
  session.turn = TurnInFlight{reserved.token, estimate, reserved.cancel};
  return reserved;
}

SettledTurn settle_turn(VidozodSession& session, std::uint64_t token,
                        LlmResult<ToolRoundAnswer> outcome, std::uint64_t booked) {
  SettledTurn settled;
  // After a cancel or a newer turn the token no longer matches. The outcome is then dropped
  // uncharged, since the cancel already added the whole reserve and charging again would count the
  // turn twice.
  if (!session.turn || session.turn->token != token) {
    settled.error = std::string(kStaleTurn);
    settled.balance = vidozod_balance(session);
    return settled;
  }
  session.turn.reset();  // and with it the sending side of its cancel signal
  if (outcome) {
    // A success is charged from its usage at the current client's prices and ignores `booked`; a
    // failure has no usage to price, so `booked` is charged instead.
    session.spent =
        saturating_add(session.spent, cost_of(outcome->usage, session.client->prices()));
    settled.reply = std::move(*outcome);
  } else {
    const LlmError& error = outcome.error();
    session.spent = saturating_add(session.spent, booked);
    settled.error = error.kind() == LlmError::Kind::BadReply
                        ? std::string("没有收到vu的完整回复，请调整提问后再试")
                        : describe_llm_error(error, session.client->name());
  }
  settled.balance = vidozod_balance(session);
  return settled;
}

std::expected<void, AppError> extend_vidozod_budget(VidozodSession& session) {
  // Compared by subtraction, because adding first could wrap the limit round to a small number.
  if (session.limit > UINT64_MAX - kCompanionBudget)
    return std::unexpected(AppError::ai("vu预算太大"));
  session.limit += kCompanionBudget;
  return {};
}

void cancel_vidozod_turn(VidozodSession& session) {
  if (!session.turn) return;
  // Moved out first, since the reserve and the cancel flag are still needed once the session has
  // no turn.
  TurnInFlight turn = std::move(*session.turn);
  session.turn.reset();
  session.spent = saturating_add(session.spent, turn.reserve);
  // `estimated` is the part of `spent` that rests on reserves and not on reported usage, so both
  // grow by the same amount.
  session.estimated = saturating_add(session.estimated, turn.reserve);
  turn.cancel.raise();
}

void drop_vidozod_session(VidozodSlot& slot) {
  if (!slot) return;
  cancel_vidozod_turn(*slot);
  if (slot->task) slot->task->raise();
  slot.reset();
}

}  // namespace quillstead::ai::llm
