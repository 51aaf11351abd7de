// Run permits: the one-use proof that the author's key was verified for the
// open book a short while ago. A key check issues one when asked; the start
// of a paid job redeems it and gets the very provider the check verified.
// All of this lives under the key-state mutex of the application state,
// which the caller holds around each call here; nothing here blocks or
// reads the credential store, so that lock is only ever held briefly.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "error/app_error.h"
#include "llm/access.h"
#include "llm/chat.h"
#include "llm/provider.h"

namespace quillstead::ai::llm {

using SteadyTime = std::chrono::steady_clock::time_point;
inline constexpr std::chrono::seconds kPermitLifetime{900};
inline constexpr std::size_t kMaxPermits = 16;
inline constexpr std::string_view kPermitRefused = "请重新打开 AI 整理并验证 API Key";

// The open book's identity token, compared by address only.
using BookRef = std::shared_ptr<const void>;

// Key status bytes that end every permit when a check records them.
inline constexpr std::uint8_t kStatusValid = 2;
inline constexpr std::uint8_t kStatusInvalid = 3;
inline constexpr std::uint8_t kStatusNoBalance = 6;

struct KeyCheck {
  AiAccess access;
  SharedProvider client;  // the verified provider; set only when the key was valid
  std::uint8_t status = 0;
};

struct AiPermit {
  AiAccess access;
  SteadyTime expires_at;
  SharedProvider client;
  BookRef book;
  std::uint64_t id = 0;
};

// Held under the key-state mutex.
struct KeyState {
  std::deque<AiPermit> queue;  // oldest first, at most kMaxPermits
  std::optional<KeyCheck> last_check;
  std::uint64_t check_generation = 0;
  std::uint64_t permit_counter = 0;  // the first permit is number 1
};

// Issues a permit for `check` when a book token is given and the check
// verified a provider; answers its number, or none.
std::optional<std::uint64_t> issue_permit(KeyState& state, const KeyCheck& check, BookRef book,
                                          SteadyTime now);

// Keeps only the permits of the same access (none after an invalid or
// no-balance check) and makes `check` the last one.
void record_key_check(KeyState& state, KeyCheck check);

// Spends permit `id` of the open book `book` and answers the provider it was
// verified with. `current` is the access as resolved now, before the caller
// took any lock (none: no key, or resolving failed). A permit that was found
// is spent whatever the outcome. Every refusal is the same Ai error.
std::expected<SharedProvider, AppError> redeem_ai_permit(KeyState& state, std::uint64_t id,
                                                         const BookRef& book,
                                                         const std::optional<AiAccess>& current,
                                                         SteadyTime now);

}  // namespace quillstead::ai::llm
