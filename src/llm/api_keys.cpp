/*
 * Turns the outcome of a key lookup or account check into a KeyStatus with its text and JSON form,
 * and saves a key together with the settings. The status_for functions reduce failures to a
 * KeyStatusKind, which make_key_status joins with a message. Saving touches two stores that share
 * no transaction, so store_key_then_prefs undoes the first write itself when the second fails.
 */
#include "llm/api_keys.h"

#include <array>

namespace quillstead::ai::llm {

namespace {

// Indexed by the value of KeyStatusKind, as is kMessages: Missing is 1 and finds "missing". A new
// kind needs an entry at the same position in both tables.
constexpr std::array<std::string_view, 12> kNames = {
    "unchecked", "missing",     "valid",        "invalid",  "networkError",  "rateLimited",
    "noBalance", "unavailable", "storageError", "disabled", "regionBlocked", "noKeyStore",
};

// "{}" stands for the provider's display name.
constexpr std::array<std::string_view, 12> kMessages = {
    "",
    "还没有配置 API Key",
    "",
    "{} 无法识别这个 API Key，请检查或更换",
    "暂时连不上 {}，请检查网络后重试",
    "{} 的请求较多，请稍后再试",
    "API Key 已通过验证，{} 账户余额不足",
    "{} 暂时无法验证 API Key，请稍后再试",
    "无法读取或保存本机的 API Key，请稍后再试",
    "AI 整理设定已在设置里关闭",
    "{} 不支持当前网络所在的地区",
    "这台电脑没有可用的密钥环，无法读取或保存 API Key",
};

bool is_key_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string_view key_status_name(KeyStatusKind kind) {
  return kNames[static_cast<std::size_t>(kind)];
}

std::optional<std::string> key_status_message(KeyStatusKind kind, std::string_view display) {
  std::string_view pattern = kMessages[static_cast<std::size_t>(kind)];
  // An empty pattern marks a status without a text, so the caller gets none and not an empty
  // string.
  if (pattern.empty()) return std::nullopt;
  std::string text(pattern);
  if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, display);
  return text;
}

// The codes are the values of AiAccessError. UnknownProvider (0) and HttpClient (3) have no status
// of their own and end as Unavailable.
KeyStatusKind status_for_access_failure(int code) {
  switch (code) {
    case 1:
      return KeyStatusKind::Invalid;
    case 2:
      return KeyStatusKind::StorageError;
    case 4:
      return KeyStatusKind::NoKeyStore;
    default:
      return KeyStatusKind::Unavailable;
  }
}

KeyStatusKind status_for_check(const LlmResult<std::monostate>& outcome) {
  if (outcome) return KeyStatusKind::Valid;
  switch (outcome.error().kind()) {
    case LlmError::Kind::Network:
      return KeyStatusKind::NetworkError;
    case LlmError::Kind::BadKey:
      return KeyStatusKind::Invalid;
    case LlmError::Kind::NoBalance:
      return KeyStatusKind::NoBalance;
    case LlmError::Kind::RateLimited:
      return KeyStatusKind::RateLimited;
    case LlmError::Kind::Region:
      return KeyStatusKind::RegionBlocked;
    // Server errors and malformed replies land here: they say nothing about the key, so it is not
    // called invalid.
    default:
      return KeyStatusKind::Unavailable;
  }
}

KeyStatus make_key_status(Service provider, std::optional<KeySource> source, KeyStatusKind kind,
                          std::optional<Service> message_provider) {
  // `message_provider` changes only the name in the text; the status keeps `provider`. The permit
  // starts empty.
  auto message = key_status_message(kind, display_name(message_provider.value_or(provider)));
  return KeyStatus{provider, source, kind, std::move(message), std::nullopt};
}

json::OrderedJson key_status_json(const KeyStatus& status) {
  json::OrderedJson out = json::OrderedJson::object();
  out["provider"] = provider_name(status.provider);
  // Absent values are written as null, so all five members are present in every answer.
  out["source"] = status.source ? json::OrderedJson(key_source_name(*status.source))
                                : json::OrderedJson(nullptr);
  out["status"] = key_status_name(status.status);
  out["message"] = status.message ? json::OrderedJson(*status.message) : json::OrderedJson(nullptr);
  out["permit"] = status.permit ? json::OrderedJson(*status.permit) : json::OrderedJson(nullptr);
  return out;
}

// The result is a view into the caller's text and lives no longer than it. A key of white space
// alone becomes empty.
std::string_view trim_key(std::string_view key) {
  while (!key.empty() && is_key_space(key.front())) key.remove_prefix(1);
  while (!key.empty() && is_key_space(key.back())) key.remove_suffix(1);
  return key;
}

platform::CredentialResult<void> store_key_then_prefs(
    platform::CredentialStore& store, Service provider, std::string_view key,
    const std::function<std::expected<void, std::string>()>& update_prefs) {
  const std::string_view target = credential_target(provider);
  // Without the old value there is nothing to restore, so nothing is changed.
  auto before = store.read(target);
  if (!before) return std::unexpected(before.error());
  // The credential goes first: if this write fails, update_prefs never runs and the settings stay
  // as they were.
  if (auto wrote = store.write(target, trim_key(key)); !wrote) return wrote;
  auto updated = update_prefs();
  if (updated) return {};
  // An old secret is written back exactly as it was read, untrimmed; where there was none, the new
  // entry is removed.
  auto undone = *before ? store.write(target, **before) : store.remove(target);
  // With the undo failed too, the new key may still be stored, so the error carries both texts.
  if (!undone)
    return std::unexpected(platform::CredentialError(updated.error() + "; " + undone.error().text));
  return std::unexpected(platform::CredentialError(updated.error()));
}

}  // namespace quillstead::ai::llm
