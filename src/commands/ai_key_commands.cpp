/*
 * Reports, checks and saves the key of the AI provider. A status answer rests on the resolved
 * access and the last recorded check, while checking and saving can send an account request
 * through run_account_check. Both hold check_lock across that request but take the ai_permits
 * mutex only around work on KeyState, so a status call need not wait for the network. A check
 * resolves the access again before it records its result, and a save records only after the key is
 * stored.
 */
#include "commands/ai_key_commands.h"

#include <mutex>

#include "ai/llm/api_keys.h"
#include "ai/llm/providers.h"
#include "json/args.h"
#include "prefs/ai_provider.h"
#include "prefs/prefs.h"
#include "session/app_state.h"

namespace quillstead::commands {

namespace {

using namespace ai::llm;
using session::AppState;

// Checks and saves never overlap, the network request included, so two
// windows checking one key make one request.
std::mutex& check_lock() {
  // A function-local static is built once, on first use, even when two threads arrive together,
  // and gives the whole process one mutex.
  static std::mutex lock;
  return lock;
}

std::optional<std::filesystem::path> config_of(lib::CommandContext& ctx) {
  const auto& config = ctx.shell.folders().config;
  if (config.empty()) return std::nullopt;
  return config;
}

AccessSources sources_of(lib::CommandContext& ctx) {
  auto& store = ctx.shell.credentials();
  // The reader holds the credential store by reference, so the returned sources may be used only
  // while that store lives.
  return AccessSources{config_of(ctx),
                       [&store](std::string_view target) { return store.read(target); },
                       process_environment()};
}

std::string provider_name(Service s) { return s == Service::OpenAi ? "openai" : "deepseek"; }

bool ai_switched_on(lib::CommandContext& ctx) {
  auto config = config_of(ctx);
  return prefs::load_prefs(config.value_or(std::filesystem::path())).ai_enabled;
}

using Resolved = std::expected<std::optional<AiAccess>, AiAccessError>;

// The status of the current access, without any request.
KeyStatus status_for_access(const KeyState& state, const Resolved& resolved, Service chosen) {
  // Without a usable access there is no provider to take from it, so the two early answers name
  // the chosen one. The last answer names the access's own provider, which need not be the same.
  if (!resolved)
    return make_key_status(provider_name(chosen), std::nullopt,
                           status_for_access_failure(static_cast<int>(resolved.error())));
  if (!*resolved)
    return make_key_status(provider_name(chosen), std::nullopt, KeyStatusKind::Missing);
  const AiAccess& access = **resolved;
  // A recorded result counts only for an equal access. Once the access changes, the status falls
  // back to Unchecked instead of showing the result of the earlier one.
  auto kind = state.last_check && state.last_check->access == access
                  ? static_cast<KeyStatusKind>(state.last_check->status)
                  : KeyStatusKind::Unchecked;
  return make_key_status(provider_name(access.provider),
                         std::string(key_source_name(access.source)), kind);
}

// Takes the ai_permits mutex itself, so a caller must not hold it. Where ai_check_key already has
// that lock, it calls status_for_access directly.
KeyStatus current_key_status(lib::CommandContext& ctx) {
  auto sources = sources_of(ctx);
  auto resolved = prefs::resolve_ai_access(sources);
  Service chosen = prefs::preferred_provider(sources.config_folder);
  auto& slot = ctx.shell.state<AppState>().ai_permits;
  std::lock_guard lock(slot.mutex);
  return status_for_access(slot.value, resolved, chosen);
}

KeyCheck run_account_check(const AiAccess& access) {
  // The check starts as Unavailable, so a provider that cannot be built still yields a complete
  // result.
  KeyCheck check{access, nullptr, static_cast<std::uint8_t>(KeyStatusKind::Unavailable)};
  auto provider = build_provider(access);
  if (!provider) return check;
  auto outcome = (*provider)->check_account(CallContext{});
  check.status = static_cast<std::uint8_t>(status_for_check(outcome));
  // The client is kept for a Valid result alone; a check with any other status, NoBalance
  // included, carries a null client.
  if (check.status == static_cast<std::uint8_t>(KeyStatusKind::Valid)) check.client = *provider;
  return check;
}

// Called before the network request, so a permit is tied to the book that was open when the
// command began. The result is null when no permit is wanted or no book is open.
BookRef book_token_if(lib::CommandContext& ctx, bool wanted) {
  if (!wanted) return nullptr;
  auto& slot = ctx.shell.state<AppState>().book_slot;
  std::lock_guard lock(slot.mutex);
  return slot.value ? BookRef(slot.value->token) : nullptr;
}

// Passes the shared state on to issue_permit, so the caller must hold the ai_permits mutex.
KeyStatus with_permit(KeyState& state, const KeyCheck& check, const BookRef& book) {
  KeyStatus status = make_key_status(provider_name(check.access.provider),
                                     std::string(key_source_name(check.access.source)),
                                     static_cast<KeyStatusKind>(check.status));
  status.permit = issue_permit(state, check, book, std::chrono::steady_clock::now());
  return status;
}

lib::CommandResult ai_key_status(lib::CommandContext& ctx) {
  return key_status_json(current_key_status(ctx));
}

lib::CommandResult ai_check_key(lib::CommandContext& ctx) {
  auto issue = json::required_arg<bool>(ctx.args, ctx.name, "issuePermit");
  if (!issue) return lib::fail_text(issue.error());
  BookRef book = book_token_if(ctx, *issue);
  auto& slot = ctx.shell.state<AppState>().ai_permits;
  std::uint64_t start_generation;
  {
    std::lock_guard lock(slot.mutex);
    // Read before waiting on check_lock. Say two windows both read 4: the first sends its request
    // and a recorded check moves the generation to 5. The second then gets past check_lock, sees 5
    // > 4 with an equal access, and takes the recorded result without a request.
    start_generation = slot.value.check_generation;
  }
  std::lock_guard serial(check_lock());
  // With AI switched off, a call that wants a permit is refused before any request; a plain check
  // of the key still goes ahead.
  if (*issue && !ai_switched_on(ctx)) {
    KeyStatus now = current_key_status(ctx);
    return key_status_json(make_key_status(now.provider, now.source, KeyStatusKind::Disabled));
  }
  auto sources = sources_of(ctx);
  auto resolved = prefs::resolve_ai_access(sources);
  // Neither a failed resolve nor a missing key leaves anything to send, so the current status is
  // the answer.
  if (!resolved || !*resolved) return key_status_json(current_key_status(ctx));
  const AiAccess access = **resolved;

  std::optional<KeyCheck> reused;
  {
    std::lock_guard lock(slot.mutex);
    if (slot.value.check_generation > start_generation && slot.value.last_check &&
        slot.value.last_check->access == access)
      reused = slot.value.last_check;
  }
  KeyCheck check = reused ? *reused : run_account_check(access);

  // The request can take long, and the key or the preferences may have changed meanwhile. All
  // three are read before the mutex is taken, since resolving may block on the credential store.
  auto again = prefs::resolve_ai_access(sources);
  Service chosen = prefs::preferred_provider(sources.config_folder);
  bool on = ai_switched_on(ctx);
  std::lock_guard lock(slot.mutex);
  // The result belongs to an access that is no longer in force: it is not recorded, no permit is
  // issued, and the reply describes the present access.
  if (!again || !*again || !(**again == access))
    return key_status_json(status_for_access(slot.value, again, chosen));
  // A reused result is already recorded. A fresh one is recorded even when AI was switched off
  // during the request, since it still holds for the key.
  if (!reused) record_key_check(slot.value, check);
  if (*issue && !on) {
    auto status =
        make_key_status(provider_name(access.provider), std::string(key_source_name(access.source)),
                        KeyStatusKind::Disabled);
    return key_status_json(status);
  }
  return key_status_json(with_permit(slot.value, check, book));
}

lib::CommandResult ai_save_key(lib::CommandContext& ctx) {
  auto issue = json::required_arg<bool>(ctx.args, ctx.name, "issuePermit");
  if (!issue) return lib::fail_text(issue.error());
  auto provider_arg = json::required_arg<std::string>(ctx.args, ctx.name, "provider");
  if (!provider_arg) return lib::fail_text(provider_arg.error());
  auto key_arg = json::required_arg<std::string>(ctx.args, ctx.name, "key");
  if (!key_arg) return lib::fail_text(key_arg.error());
  BookRef book = book_token_if(ctx, *issue);

  auto sources = sources_of(ctx);
  // Starting from this error lets an unknown provider name take the same path as a key that fails
  // validation.
  std::expected<AiAccess, AiAccessError> candidate =
      std::unexpected(AiAccessError::UnknownProvider);
  if (auto service = provider_from_name(*provider_arg)) {
    auto dev = read_dev_config(sources.config_folder, sources.env);
    candidate = validate_access(*service, *key_arg, choose_model(dev, *service), KeySource::Saved);
  }

  std::lock_guard serial(check_lock());
  // The reply joins the provider and source now in force with the candidate's failure, because
  // nothing has been replaced.
  if (!candidate) {
    KeyStatus now = current_key_status(ctx);
    return key_status_json(make_key_status(
        now.provider, now.source, status_for_access_failure(static_cast<int>(candidate.error()))));
  }
  KeyCheck check = run_account_check(*candidate);
  auto kind = static_cast<KeyStatusKind>(check.status);
  const std::string new_provider = provider_name(candidate->provider);
  // A key whose account has no balance is still saved. Any other result leaves the store and the
  // preferences untouched, and the reply also names the provider that was tried.
  if (kind != KeyStatusKind::Valid && kind != KeyStatusKind::NoBalance) {
    KeyStatus now = current_key_status(ctx);
    return key_status_json(make_key_status(now.provider, now.source, kind, new_provider));
  }

  auto& state = ctx.shell.state<AppState>();
  auto config = sources.config_folder;
  auto update_prefs = [&]() -> std::expected<void, std::string> {
    if (!config) return std::unexpected(std::string("no configuration folder"));
    // The lock spans both the read and the write, so two updates that take it cannot overwrite
    // each other's fields. A failed read ends the update before anything is written.
    std::lock_guard prefs_lock(state.prefs_lock);
    auto record = prefs::read_prefs_file(*config);
    if (!record) return std::unexpected(record.error().text());
    record->ai_provider = new_provider;
    if (auto saved = prefs::save_prefs(*config, *record); !saved)
      return std::unexpected(saved.error().text());
    return {};
  };
  // The credential store is written outside the key-state mutex: it may
  // block on the desktop's keyring, and resolving reads it as well.
  if (!store_key_then_prefs(ctx.shell.credentials(), candidate->provider, *key_arg, update_prefs)) {
    KeyStatus now = current_key_status(ctx);
    return key_status_json(make_key_status(now.provider, now.source, KeyStatusKind::StorageError));
  }
  bool on = ai_switched_on(ctx);
  std::lock_guard lock(state.ai_permits.mutex);
  // Emptied before the new check is recorded and a permit asked for, so nothing queued before the
  // save carries over to the new key.
  state.ai_permits.value.queue.clear();
  record_key_check(state.ai_permits.value, check);
  // With AI off the key stays saved and its check recorded, but issue_permit is given no book.
  return key_status_json(with_permit(state.ai_permits.value, check, on ? book : nullptr));
}

}  // namespace

void register_ai_key_commands(lib::CommandTable& table) {
  table.add("ai_key_status", &ai_key_status);
  table.add("ai_check_key", &ai_check_key);
  table.add("ai_save_key", &ai_save_key);
}

}  // namespace quillstead::commands
