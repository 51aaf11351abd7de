#include "session/ai_metering.h"

#include <chrono>

#include "ai/llm/metered_client.h"
#include "ai/llm/permits.h"

namespace quillstead::session {

ai::llm::SharedProvider new_metered_client(platform::Shell& shell, ai::llm::SharedProvider inner) {
  std::shared_ptr<AppState> state = shell.try_state<AppState>();
  std::shared_ptr<ai::llm::MaterialsSlot> slot;
  if (state) slot = std::shared_ptr<ai::llm::MaterialsSlot>(state, &state->ai_state.materials);
  return ai::llm::new_metered_client(
      ai::llm::SpendMeter{shell.folders().config, std::move(slot), {}}, std::move(inner));
}

std::expected<ai::llm::SharedProvider, AppError> redeem_ai_permit(
    AppState& state, std::uint64_t id, const work::OpenBook& book,
    const std::optional<ai::llm::AiAccess>& current) {
  std::lock_guard lock(state.ai_permits.mutex);
  return ai::llm::redeem_ai_permit(state.ai_permits.value, id, book.token, current,
                                   std::chrono::steady_clock::now());
}

}  // namespace quillstead::session
