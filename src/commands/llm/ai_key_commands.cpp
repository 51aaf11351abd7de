#include "commands/llm/ai_key_commands.h"

#include <mutex>

#include "commands/prefs/prefs_commands.h"
#include "json/args.h"
#include "llm/api_keys.h"
#include "llm/providers.h"
#include "prefs/ai_provider.h"
#include "prefs/prefs.h"
#include "session/ai_metering.h"
#include "session/app_state.h"

namespace quillstead::commands {

namespace {

using namespace ai::llm;
using session::AppState;

using Resolved = std::expected<std::optional<AiAccess>, AiAccessError>;

// The access as it resolves now, with the provider the settings choose. The
// credential store is read here, before any lock of the key state.
struct Resolution {
  Service chosen = Service::DeepSeek;
  Resolved resolved;
};

Resolution resolve_now(const AccessSources& sources) {
  Service chosen = prefs::preferred_provider(sources.config_folder);
  return {chosen, resolve_ai_access(chosen, sources)};
}

bool ai_switched_on(const AccessSources& sources) {
  return prefs::load_prefs(sources.config_folder.value_or(std::filesystem::path())).ai_enabled;
}

// The status of an access without any request: the last check's status
// when it checked this very access. The caller holds the key-state mutex.
KeyStatus status_for_access(const KeyState& state, const Resolution& now) {
  if (!now.resolved)
    return make_key_status(now.chosen, std::nullopt,
                           status_for_access_failure(static_cast<int>(now.resolved.error())));
  if (!*now.resolved) return make_key_status(now.chosen, std::nullopt, KeyStatusKind::Missing);
  const AiAccess& access = **now.resolved;
  auto kind = state.last_check && state.last_check->access == access
                  ? static_cast<KeyStatusKind>(state.last_check->status)
                  : KeyStatusKind::Unchecked;
  return make_key_status(access.provider, access.source, kind);
}

KeyStatus current_key_status(AppState& state, const AccessSources& sources) {
  Resolution now = resolve_now(sources);
  std::lock_guard lock(state.ai_permits.mutex);
  return status_for_access(state.ai_permits.value, now);
}

// One request to the service; no lock but the command's own is held.
KeyCheck run_account_check(const AiAccess& access) {
  KeyCheck check{access, nullptr, static_cast<std::uint8_t>(KeyStatusKind::Unavailable)};
  auto provider = build_provider(access);
  if (!provider) return check;
  auto outcome = (*provider)->check_account(CallContext{});
  check.status = static_cast<std::uint8_t>(status_for_check(outcome));
  if (check.status == kStatusValid) check.client = *provider;
  return check;
}

BookRef book_token_if(AppState& state, bool wanted) {
  if (!wanted) return nullptr;
  std::lock_guard lock(state.book_slot.mutex);
  return state.book_slot.value ? BookRef(state.book_slot.value->token) : nullptr;
}

KeyStatus with_permit(KeyState& state, const KeyCheck& check, const BookRef& book) {
  KeyStatus status = make_key_status(check.access.provider, check.access.source,
                                     static_cast<KeyStatusKind>(check.status));
  status.permit = issue_permit(state, check, book, std::chrono::steady_clock::now());
  return status;
}

KeyStatus with_kind(KeyStatus status, KeyStatusKind kind,
                    std::optional<Service> message_provider = std::nullopt) {
  return make_key_status(status.provider, status.source, kind, message_provider);
}

// A key saved: the open book's continuation and weave planning sessions were
// opened with the old key and end, and a running analysis is cancelled.
void end_ai_work_of_old_key(AppState& state) {
  {
    std::lock_guard lock(state.book_slot.mutex);
    if (auto& book = state.book_slot.value) {
      drop_active_request(book->continue_session);
      drop_active_request(book->plan_session);
    }
  }
  // The AI work queue has no owner yet, so there is nothing to empty.
  cancel_ai_run(state.running_job);
}

lib::CommandResult ai_key_status(lib::CommandContext& ctx) {
  auto& state = ctx.shell.state<AppState>();
  return key_status_json(current_key_status(state, session::ai_access_sources(ctx.shell)));
}

lib::CommandResult ai_check_key(lib::CommandContext& ctx) {
  auto issue = json::required_arg<bool>(ctx.args, ctx.name, "issuePermit");
  if (!issue) return lib::fail_text(issue.error());
  auto& state = ctx.shell.state<AppState>();
  const BookRef book = book_token_if(state, *issue);
  std::uint64_t start_generation = 0;
  {
    std::lock_guard lock(state.ai_permits.mutex);
    start_generation = state.ai_permits.value.check_generation;
  }
  std::lock_guard serial(state.key_check);
  const AccessSources sources = session::ai_access_sources(ctx.shell);
  if (*issue && !ai_switched_on(sources))
    return key_status_json(with_kind(current_key_status(state, sources), KeyStatusKind::Disabled));
  Resolution before = resolve_now(sources);
  if (!before.resolved || !*before.resolved) {
    std::lock_guard lock(state.ai_permits.mutex);
    return key_status_json(status_for_access(state.ai_permits.value, before));
  }
  const AiAccess access = **before.resolved;

  // A check that finished while this one waited for its turn is not repeated.
  std::optional<KeyCheck> reused;
  {
    std::lock_guard lock(state.ai_permits.mutex);
    const KeyState& keys = state.ai_permits.value;
    if (keys.check_generation > start_generation && keys.last_check &&
        keys.last_check->access == access)
      reused = keys.last_check;
  }
  KeyCheck check = reused ? *reused : run_account_check(access);

  Resolution after = resolve_now(sources);
  const bool on = ai_switched_on(sources);
  std::lock_guard lock(state.ai_permits.mutex);
  KeyState& keys = state.ai_permits.value;
  // The key changed during the check: what was checked is not the key now.
  if (!after.resolved || !*after.resolved || !(**after.resolved == access))
    return key_status_json(status_for_access(keys, after));
  if (!reused) record_key_check(keys, check);
  if (*issue && !on) {
    return key_status_json(
        make_key_status(access.provider, access.source, KeyStatusKind::Disabled));
  }
  return key_status_json(with_permit(keys, check, book));
}

lib::CommandResult ai_save_key(lib::CommandContext& ctx) {
  auto issue = json::required_arg<bool>(ctx.args, ctx.name, "issuePermit");
  if (!issue) return lib::fail_text(issue.error());
  auto provider_arg = json::required_arg<std::string>(ctx.args, ctx.name, "provider");
  if (!provider_arg) return lib::fail_text(provider_arg.error());
  auto key_arg = json::required_arg<std::string>(ctx.args, ctx.name, "key");
  if (!key_arg) return lib::fail_text(key_arg.error());
  auto& state = ctx.shell.state<AppState>();
  const BookRef book = book_token_if(state, *issue);

  const AccessSources sources = session::ai_access_sources(ctx.shell);
  std::expected<AiAccess, AiAccessError> candidate =
      std::unexpected(AiAccessError::UnknownProvider);
  if (auto service = provider_from_name(*provider_arg)) {
    auto dev = read_dev_config(sources.config_folder, sources.env);
    candidate = validate_access(*service, *key_arg, choose_model(dev, *service), KeySource::Saved);
  }

  KeyStatus answer;
  {
    std::lock_guard serial(state.key_check);
    if (!candidate) {
      auto kind = status_for_access_failure(static_cast<int>(candidate.error()));
      return key_status_json(with_kind(current_key_status(state, sources), kind));
    }
    KeyCheck check = run_account_check(*candidate);
    auto kind = static_cast<KeyStatusKind>(check.status);
    if (kind != KeyStatusKind::Valid && kind != KeyStatusKind::NoBalance)
      return key_status_json(
          with_kind(current_key_status(state, sources), kind, candidate->provider));

    const Service new_provider = candidate->provider;
    auto config = sources.config_folder;
    auto update_prefs = [&]() -> std::expected<void, std::string> {
      if (!config) return std::unexpected(std::string("no configuration folder"));
      std::lock_guard prefs_lock(state.prefs_lock);
      auto record = prefs::read_prefs_file(*config);
      if (!record) return std::unexpected(record.error().text());
      record->ai_provider = std::string(provider_name(new_provider));
      if (auto saved = prefs::save_prefs(*config, *record); !saved)
        return std::unexpected(saved.error().text());
      return {};
    };
    // The credential store is written outside the key-state mutex: it may
    // block on the desktop's keyring, and resolving reads it as well. A
    // settings file that cannot be written takes the credential back.
    if (auto stored =
            store_key_then_prefs(ctx.shell.credentials(), new_provider, *key_arg, update_prefs);
        !stored)
      return key_status_json(with_kind(
          current_key_status(state, sources),
          stored.error().no_store() ? KeyStatusKind::NoKeyStore : KeyStatusKind::StorageError));
    const bool on = ai_switched_on(sources);
    std::lock_guard lock(state.ai_permits.mutex);
    state.ai_permits.value.queue.clear();
    record_key_check(state.ai_permits.value, check);
    answer = with_permit(state.ai_permits.value, check, on ? book : nullptr);
  }
  end_ai_work_of_old_key(state);
  return key_status_json(answer);
}

}  // namespace

void register_ai_key_commands(lib::CommandTable& table) {
  table.add("ai_key_status", &ai_key_status);
  table.add("ai_check_key", &ai_check_key);
  table.add("ai_save_key", &ai_save_key);
}

}  // namespace quillstead::commands
