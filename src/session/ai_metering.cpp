/*
 * Joins the shell's folders, credentials and application state to the AI client code. Settings and
 * access are read first, as a snapshot; opening a session then tests that snapshot, redeems the
 * permit against it and wraps the verified provider in a metered client. Placing a companion
 * session is a separate step that takes the book lock itself, so its caller must not already hold
 * it.
 */
#include "session/ai_metering.h"

#include <chrono>

#include "llm/metered_client.h"
#include "llm/permits.h"
#include "llm/providers.h"
#include "prefs/ai_provider.h"
#include "prefs/prefs.h"
#include "session/book_access.h"

namespace quillstead::session {

namespace {

constexpr std::string_view kSettingsChanged = "AI 设置已有变化，请重新尝试。";
constexpr std::string_view kProviderChanged = "AI 服务商已有变化，请重新尝试。";
constexpr std::string_view kCompanionBusy = "vu正在处理上一条消息";

}  // namespace

ai::llm::SpendMeter spend_meter(platform::Shell& shell) {
  std::shared_ptr<AppState> state = shell.try_state<AppState>();
  std::shared_ptr<ai::llm::MaterialsSlot> slot;
  // This pointer shares ownership of the whole AppState while pointing at its materials slot, so
  // the slot cannot dangle while the pointer is held. Without an application state the slot stays
  // null.
  if (state) slot = std::shared_ptr<ai::llm::MaterialsSlot>(state, &state->ai_state.materials);
  return ai::llm::SpendMeter{shell.folders().config, std::move(slot), {}};
}

ai::llm::SharedProvider new_metered_client(platform::Shell& shell, ai::llm::SharedProvider inner) {
  return ai::llm::new_metered_client(spend_meter(shell), std::move(inner));
}

ai::llm::AccessSources ai_access_sources(platform::Shell& shell) {
  const auto& config = shell.folders().config;
  auto& store = shell.credentials();
  // The reader captures the credential store by reference, so the returned sources must not
  // outlive that store. The folder path is copied.
  return ai::llm::AccessSources{
      config.empty() ? std::nullopt : std::optional<std::filesystem::path>(config),
      [&store](std::string_view target) { return store.read(target); },
      ai::llm::process_environment()};
}

AiAccessNow read_ai_access_now(platform::Shell& shell) {
  auto sources = ai_access_sources(shell);
  AiAccessNow now;
  now.ai_enabled =
      prefs::load_prefs(sources.config_folder.value_or(std::filesystem::path())).ai_enabled;
  now.chosen = prefs::preferred_provider(sources.config_folder);
  // A resolving error is dropped here and leaves `access` empty; callers see no difference between
  // a missing key and a failed lookup.
  if (auto resolved = ai::llm::resolve_ai_access(now.chosen, sources); resolved)
    now.access = std::move(*resolved);
  return now;
}

std::expected<ai::llm::SharedProvider, AppError> redeem_ai_permit(
    AppState& state, std::uint64_t id, const work::OpenBook& book,
    const std::optional<ai::llm::AiAccess>& current) {
  // Taken inside the book lock the caller holds, never the other way round, and released on
  // return.
  std::lock_guard lock(state.ai_permits.mutex);
  return ai::llm::redeem_ai_permit(state.ai_permits.value, id, book.token, current,
                                   std::chrono::steady_clock::now());
}

std::expected<OpenedAiSession, AppError> open_ai_session(platform::Shell& shell, AppState& state,
                                                         const work::OpenBook& book,
                                                         std::uint64_t permit,
                                                         std::string_view requested,
                                                         const AiAccessNow& now) {
  // Compares the page's provider name with the snapshot before anything is spent, so a stale page
  // can retry with the same permit.
  if (!now.ai_enabled || requested != ai::llm::provider_name(now.chosen))
    return std::unexpected(AppError::ai(std::string(kSettingsChanged)));
  // Before the permit is spent: once the store is mended it still opens.
  if (auto bookable = ai::llm::spend_bookable(spend_meter(shell)); !bookable)
    return std::unexpected(AppError::ai(std::move(bookable.error())));
  // The cheaper refusals come before this call because a failure further down finds the permit
  // already redeemed.
  auto verified = redeem_ai_permit(state, permit, book, now.access);
  if (!verified) return std::unexpected(std::move(verified.error()));
  // A permit redeemed means `now.access` matched it, so it is set here.
  const ai::llm::AiAccess& access = *now.access;
  // The provider's name must be read before `verified` is moved from below. Both the resolved
  // access and the verified client have to belong to the chosen service.
  if (access.provider != now.chosen || (*verified)->name() != ai::llm::display_name(now.chosen))
    return std::unexpected(AppError::ai(std::string(kProviderChanged)));
  auto on_default =
      ai::llm::access_error_message(ai::llm::with_default_model(access, std::move(*verified)));
  if (!on_default) return std::unexpected(std::move(on_default.error()));
  return OpenedAiSession{access.provider, new_metered_client(shell, std::move(*on_default))};
}

std::expected<ai::llm::VidozodBalance, AppError> register_vidozod_session(
    AppState& state, std::string_view book_path, std::int64_t active_draft,
    ai::llm::Service provider, ai::llm::SharedProvider client, bool reset) {
  std::lock_guard lock(state.book_slot.mutex);
  auto book = checked_book(state, book_path, active_draft);
  if (!book) return std::unexpected(std::move(book.error()));
  auto& slot = (*book)->companion_session;
  // A running turn refuses the call whatever `reset` says, so its session is not replaced under
  // it. No session at all passes.
  if (slot && slot->turn) return std::unexpected(AppError::ai(std::string(kCompanionBusy)));
  return ai::llm::place_vidozod_session(slot, provider, std::move(client), reset);
}

}  // namespace quillstead::session
