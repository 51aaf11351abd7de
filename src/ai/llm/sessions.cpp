/*
 * Keeps at most one AI session in a slot and at most one running request in that session.
 * store_ai_session() fills the slot, begin_session_request() hands out the client with a cancel
 * flag, and a stop or finish ends the request. Requests, stops and finishes must name the
 * session's id, so a late call for a replaced session changes nothing.
 */
#include "ai/llm/sessions.h"

#include <atomic>

namespace quillstead::ai::llm {

namespace {

std::atomic<std::uint64_t> g_session_counter{0};

bool holds(const SessionSlot& slot, std::string_view session_id) {
  return slot && slot->session_id == session_id;
}

}  // namespace

// The flag is raised before the reset, which drops the slot's hold on it.
void close_ai_session(SessionSlot& slot) {
  if (slot && slot->running) slot->running->cancel.raise();
  slot.reset();
}

std::string store_ai_session(SessionSlot& slot, Service provider, SharedProvider client,
                             std::chrono::steady_clock::time_point now) {
  close_ai_session(slot);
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
  // A session last active 899 s ago is served; at exactly 900 s it is closed.
  if (slot->provider != chosen || idle >= kSessionIdle) {
    close_ai_session(slot);
    return std::unexpected(SessionRefusal::Gone);
  }
  // Only the latest stopped id is kept, so a second stop makes the first id startable again.
  if (slot->stopped_request == request_id) return std::unexpected(SessionRefusal::AlreadyStopped);
  if (slot->running) slot->running->cancel.raise();
  slot->started_at = now;
  SessionRequest request{std::string(request_id), runtime::CancelFlag()};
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
  slot->stopped_request = std::string(request_id);
}

void finish_session_request(SessionSlot& slot, std::string_view session_id,
                            std::string_view request_id, bool close,
                            std::chrono::steady_clock::time_point now) {
  // A late finish of a request that a newer one replaced must not clear the newer one.
  if (!holds(slot, session_id) || !slot->running || slot->running->id != request_id) return;
  // Cleared before any close, so that closing does not raise the flag of a finished request.
  slot->running.reset();
  slot->started_at = now;
  if (close) close_ai_session(slot);
}

}  // namespace quillstead::ai::llm
