// The AI access: which service the author chose, the API key for it and the
// model to name, found afresh on every call and checked for form. Nothing
// here touches the network or takes a lock; the credential store and the
// environment are handed in, so callers holding the key-state lock can use it
// and tests can stand in for both.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/app_error.h"
#include "llm/chat.h"
#include "platform/credentials.h"

namespace quillstead::ai::llm {

enum class KeySource : std::uint8_t { Saved = 0, Environment = 1, DevFile = 2 };
// "saved", "environment", "devFile".
std::string_view key_source_name(KeySource source);

// A key is as long as the credential store holds one at the most.
inline constexpr std::size_t kMaxKeyBytes = platform::kMaxCredentialBytes;
inline constexpr std::string_view kDefaultDeepSeekModel = "deepseek-flash";
inline constexpr std::string_view kDefaultOpenAiModel = "gpt-5.4-mini";
inline constexpr std::string_view kDevConfigFile = "ai-dev.json";

std::string_view default_model(Service provider);
// The generic credential that holds the provider's key.
std::string_view credential_target(Service provider);
// The environment variable that may hold the provider's key.
std::string_view key_env_var(Service provider);

struct AiAccess {
  std::string api_key;  // trimmed; 1 to 2560 bytes, each in 0x21..0x7E
  std::string model;
  Service provider = Service::DeepSeek;
  KeySource source = KeySource::Saved;
  // Permits and sessions treat two accesses as one only when all four agree.
  friend bool operator==(const AiAccess&, const AiAccess&) = default;
};

enum class AiAccessError : std::uint8_t {
  UnknownProvider = 0,
  MalformedKey = 1,
  CredentialStore = 2,
  HttpClient = 3,
  // The desktop runs no key store at all: trying again cannot help.
  NoCredentialStore = 4,
};

// The author's text of a code; any code outside the enumeration reads as an
// unknown provider.
std::string_view access_error_text_of(AiAccessError code);
// The code as the Ai error a command answers with.
AppError access_error_text(AiAccessError code);
AppError provider_switched_error();

template <class T>
std::expected<T, AppError> access_error_message(std::expected<T, AiAccessError> result) {
  if (result) return std::move(*result);
  return std::unexpected(access_error_text(result.error()));
}

// The settings' and the front end's name of a provider, "deepseek" or
// "openai", and back; any other name (no case folding) is none.
std::string_view provider_name(Service provider);
std::optional<Service> provider_from_name(std::string_view name);

struct DevConfig {
  std::string deepseek_key;
  std::string model;
  std::string openai_model;
  friend bool operator==(const DevConfig&, const DevConfig&) = default;
};

// Reads one environment variable; none when it is unset.
using EnvReader = std::function<std::optional<std::string>(std::string_view name)>;
EnvReader process_environment();

// The developer file of the configuration folder. It may hold a key in plain
// text, so it is read only on a developer's machine (QUILLSTEAD_DEV=1);
// otherwise, and for an absent folder, an unreadable, oversized or non-UTF-8
// file, invalid JSON, a repeated key or a value that is not a string, the
// result is all empty.
DevConfig read_dev_config(const std::optional<std::filesystem::path>& config_folder,
                          const EnvReader& env);

// The developer file's model for the provider, trimmed, or the default model.
std::string choose_model(const DevConfig& dev, Service provider);

// Trims the key and checks its form; the model is taken as given.
std::expected<AiAccess, AiAccessError> validate_access(Service provider, std::string_view key,
                                                       std::string model, KeySource source);

// One read of the credential store: the stored secret, none when the target
// holds nothing, or the store's own failure (whose text never holds a secret).
using CredentialReader =
    std::function<platform::CredentialResult<std::optional<std::string>>(std::string_view target)>;

struct AccessSources {
  std::optional<std::filesystem::path> config_folder;
  CredentialReader read_credential;
  EnvReader env;
};

// The stored credential, then the environment, then (DeepSeek only) the
// developer file; the first source that holds a key decides, and a malformed
// key there is an error, never a reason to look further. None when no source
// holds one, or NoCredentialStore when that is because the desktop has no
// key store to look in.
std::expected<std::optional<AiAccess>, AiAccessError> resolve_ai_access(
    Service chosen, const AccessSources& sources);

}  // namespace quillstead::ai::llm
