/*
 * Keeps a bounded queue of one-use, expiring permits in the `KeyState` the caller passes in.
 * Issuing appends a verified provider with its access and book, recording a check prunes permits
 * that no longer match, and redeeming takes one permit out and hands over its provider. Expired
 * permits are swept only on issuing and redeeming, so the queue may hold stale ones in between.
 */
#include "llm/permits.h"

#include <algorithm>

namespace quillstead::ai::llm {

namespace {

// A permit issued at second 100 still counts just before second 1000 and is gone at 1000 exactly.
void drop_expired(KeyState& state, SteadyTime now) {
  std::erase_if(state.queue, [now](const AiPermit& p) { return p.expires_at <= now; });
}

AppError refused() { return AppError::ai(std::string(kPermitRefused)); }

}  // namespace

std::optional<std::uint64_t> issue_permit(KeyState& state, const KeyCheck& check, BookRef book,
                                          SteadyTime now) {
  if (!book || !check.client) return std::nullopt;
  drop_expired(state, now);
  // Expired permits have left already, so only a 17th live one pushes out the oldest.
  if (state.queue.size() >= kMaxPermits) state.queue.pop_front();
  const std::uint64_t id = ++state.permit_counter;
  state.queue.push_back(
      AiPermit{check.access, now + kPermitLifetime, check.client, std::move(book), id});
  return id;
}

void record_key_check(KeyState& state, KeyCheck check) {
  if (check.status == kStatusInvalid || check.status == kStatusNoBalance)
    state.queue.clear();
  else
    std::erase_if(state.queue, [&](const AiPermit& p) { return p.access != check.access; });
  ++state.check_generation;
  state.last_check = std::move(check);
}

std::expected<SharedProvider, AppError> redeem_ai_permit(KeyState& state, std::uint64_t id,
                                                         const BookRef& book,
                                                         const std::optional<AiAccess>& current,
                                                         SteadyTime now) {
  drop_expired(state, now);
  auto it = std::find_if(state.queue.begin(), state.queue.end(), [&](const AiPermit& p) {
    return p.id == id && book && p.book.get() == book.get();
  });
  if (it == state.queue.end()) return std::unexpected(refused());
  AiPermit permit = std::move(*it);
  // Erased before the access is compared, so a changed access costs the permit too, while a wrong
  // id or book leaves the queue's live permits alone.
  state.queue.erase(it);
  if (!current || *current != permit.access) return std::unexpected(refused());
  return std::move(permit.client);
}

}  // namespace quillstead::ai::llm
