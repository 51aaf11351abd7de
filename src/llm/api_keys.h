// What the key commands answer about the author's API key, and the one way a
// checked key is stored. Every problem with a key is a status with its text,
// never an error answer, so the key dialog can always show something.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "llm/access.h"
#include "llm/provider.h"
#include "platform/credentials.h"

namespace quillstead::ai::llm {

// Kept in this order: a status travels as its byte in the key state.
enum class KeyStatusKind : std::uint8_t {
  Unchecked,
  Missing,
  Valid,
  Invalid,
  NetworkError,
  RateLimited,
  NoBalance,
  Unavailable,
  StorageError,
  Disabled,
  RegionBlocked,
  // No key store on this desktop; unlike StorageError a retry cannot help.
  NoKeyStore,
};

// "unchecked", "missing", … as the front end knows them.
std::string_view key_status_name(KeyStatusKind kind);

// The author text of a status, none for unchecked and valid; `display` names
// the provider in the texts that mention one.
std::optional<std::string> key_status_message(KeyStatusKind kind, std::string_view display);

// Access failures come with a code: 1 a malformed key, 2 the key store could
// not be read, anything else a service that cannot be used.
KeyStatusKind status_for_access_failure(int code);

// The status an account check ends in.
KeyStatusKind status_for_check(const LlmResult<std::monostate>& outcome);

struct KeyStatus {
  Service provider = Service::DeepSeek;
  std::optional<KeySource> source;
  KeyStatusKind status = KeyStatusKind::Unchecked;
  std::optional<std::string> message;
  std::optional<std::uint64_t> permit;
};

// A status whose message names `message_provider` (the status's own provider
// unless given).
KeyStatus make_key_status(Service provider, std::optional<KeySource> source, KeyStatusKind kind,
                          std::optional<Service> message_provider = std::nullopt);

// {"provider","source","status","message","permit"} in this order.
json::OrderedJson key_status_json(const KeyStatus& status);

// The key as it is stored: surrounding white space removed.
std::string_view trim_key(std::string_view key);

// Stores `key` (trimmed) as the credential of `provider`, then runs `update_prefs` (which
// makes that provider the chosen one). When the settings cannot be written
// the credential that was there before is put back (or the new one removed),
// so a failed save changes nothing. The error is the store's failure, or a
// settings failure as a plain one; its text is for the log and never holds
// the key.
platform::CredentialResult<void> store_key_then_prefs(
    platform::CredentialStore& store, Service provider, std::string_view key,
    const std::function<std::expected<void, std::string>()>& update_prefs);

}  // namespace quillstead::ai::llm
