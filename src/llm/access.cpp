/*
 * Finds the API key for a service and turns it into a checked AiAccess. resolve_ai_access takes a
 * candidate from the injected readers or the developer file, choose_model picks the model, and
 * validate_access checks the form, whichever source the key came from. Nothing is kept between
 * calls, so a changed key or file shows on the next one. A problem with the credential store or
 * the key's form ends in an AiAccessError, while a developer file that cannot be used simply reads
 * as an empty DevConfig.
 */
#include "llm/access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "json/parse.h"
#include "platform/files.h"
#include "text/utf8.h"

namespace quillstead::ai::llm {
namespace {

// Far above any real developer file; a longer one counts as broken.
constexpr std::size_t kMaxDevConfigBytes = 64 * 1024;

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF):
// the decoder yields U+FFFD for a malformed byte and steps over it alone,
// while a real U+FFFD takes three bytes.
bool is_utf8(std::string_view s) {
  // The byte FF moves pos by 1 and fails; EF BF BD, a real U+FFFD, moves it by 3 and passes. Empty
  // text passes too.
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    if (text::decode_utf8(s, pos) == 0xFFFD && pos - start != 3) return false;
  }
  return true;
}

// The whole file, or none when it cannot be opened, a read fails or it is longer than `cap`; an
// empty file gives an empty string. The length is counted while reading, so memory stays within
// the cap plus one buffer.
std::optional<std::string> read_small_file(const std::filesystem::path& file, std::size_t cap) {
  platform::FileHandle fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::string bytes;
  char buf[4096];
  bool ok = true;
  // A size equal to the cap reads once more: after 16 full buffers, 65536 bytes, the next read
  // tells a file that ends there from a longer one.
  while (bytes.size() <= cap) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before it delivered a byte, so nothing is lost by trying
      // again.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  if (!ok || bytes.size() > cap) return std::nullopt;
  return bytes;
}

}  // namespace

std::string_view key_source_name(KeySource source) {
  switch (source) {
    case KeySource::Saved:
      return "saved";
    case KeySource::Environment:
      return "environment";
    case KeySource::DevFile:
      return "devFile";
  }
  return "saved";
}

std::string_view default_model(Service provider) {
  return provider == Service::OpenAi ? kDefaultOpenAiModel : kDefaultDeepSeekModel;
}

// store_key_then_prefs writes under the same name that resolve_ai_access reads. A changed string
// would leave keys already saved unfound.
std::string_view credential_target(Service provider) {
  return provider == Service::OpenAi ? "com.quillstead.desktop/OpenAI"
                                     : "com.quillstead.desktop/DeepSeek";
}

std::string_view key_env_var(Service provider) {
  return provider == Service::OpenAi ? "OPENAI_API_KEY" : "DEEPSEEK_API_KEY";
}

std::string_view access_error_text_of(AiAccessError code) {
  switch (code) {
    case AiAccessError::MalformedKey:
      return "请检查 API Key 是否输入完整";
    case AiAccessError::CredentialStore:
      return "无法访问系统凭据管理器，请稍后再试";
    case AiAccessError::NoCredentialStore:
      return "这台电脑没有可用的密钥环，无法读取保存的 API Key";
    case AiAccessError::HttpClient:
      return "无法初始化与 AI 服务的连接，请稍后再试";
    case AiAccessError::UnknownProvider:
      break;
  }
  return "暂不支持此 AI 服务商";
}

AppError access_error_text(AiAccessError code) {
  return AppError::ai(std::string(access_error_text_of(code)));
}

AppError provider_switched_error() { return AppError::ai("AI 服务商已切换，请重新发送"); }

std::string_view provider_name(Service provider) {
  return provider == Service::OpenAi ? "openai" : "deepseek";
}

std::optional<Service> provider_from_name(std::string_view name) {
  if (name == "deepseek") return Service::DeepSeek;
  if (name == "openai") return Service::OpenAi;
  return std::nullopt;
}

EnvReader process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a view does not promise, hence the copy. A variable
    // set to nothing comes back as an empty string, not as none.
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

DevConfig read_dev_config(const std::optional<std::filesystem::path>& config_folder,
                          const EnvReader& env) {
  if (!config_folder || config_folder->empty()) return {};
  // The reader is tested first because calling an empty std::function throws. Only the exact value
  // "1" opens the gate, and it is checked before the file is touched.
  if (!env || env("QUILLSTEAD_DEV") != std::optional<std::string>("1")) return {};
  auto bytes = read_small_file(*config_folder / kDevConfigFile, kMaxDevConfigBytes);
  if (!bytes || !is_utf8(*bytes)) return {};
  auto doc = json::parse_strict(*bytes);
  if (!doc || !doc->is_object()) return {};
  DevConfig dev;
  const std::pair<const char*, std::string*> fields[] = {
      {"deepseekKey", &dev.deepseek_key},
      {"model", &dev.model},
      {"openaiModel", &dev.openai_model},
  };
  for (const auto& [key, out] : fields) {
    auto it = doc->find(key);
    if (it == doc->end()) continue;
    // One wrong type discards the fields already filled: {"deepseekKey": "k", "model": 5} yields
    // no key either.
    if (!it->is_string()) return {};
    *out = it->get<std::string>();
  }
  return dev;
}

std::string choose_model(const DevConfig& dev, Service provider) {
  // The view points into `dev` and is copied on return. A name of white space alone trims to empty
  // and gives the default model.
  const std::string_view named = text::trim_white(
      provider == Service::OpenAi ? std::string_view(dev.openai_model) : dev.model);
  return std::string(named.empty() ? default_model(provider) : named);
}

std::expected<AiAccess, AiAccessError> validate_access(Service provider, std::string_view key,
                                                       std::string model, KeySource source) {
  const std::string_view trimmed = text::trim_white(key);
  if (trimmed.empty() || trimmed.size() > kMaxKeyBytes)
    return std::unexpected(AiAccessError::MalformedKey);
  // Trimming cleared only the ends, so a space inside, as in "ab cd", is refused here, like
  // control characters, line breaks and any byte above 0x7E.
  for (const char ch : trimmed) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x21 || b > 0x7E) return std::unexpected(AiAccessError::MalformedKey);
  }
  return AiAccess{std::string(trimmed), std::move(model), provider, source};
}

std::expected<std::optional<AiAccess>, AiAccessError> resolve_ai_access(
    Service chosen, const AccessSources& sources) {
  std::optional<std::string> candidate;
  KeySource source = KeySource::Saved;
  // A desktop without a key store holds no saved key: the environment and
  // the developer file may still give one.
  bool no_store = false;

  if (sources.read_credential) {
    auto stored = sources.read_credential(credential_target(chosen));
    // Only the lack of a store lets the search go on. Any other failure ends it, since a saved key
    // may exist that could not be read.
    if (!stored && !stored.error().no_store())
      return std::unexpected(AiAccessError::CredentialStore);
    no_store = !stored;
    if (stored && *stored) {
      // A stored entry that cannot be a key is a broken store, not an absent
      // key: falling through would silently use another source.
      if ((*stored)->empty() || (*stored)->size() > kMaxKeyBytes || !is_utf8(**stored))
        return std::unexpected(AiAccessError::CredentialStore);
      candidate = std::move(**stored);
    }
  }
  if (!candidate && sources.env) {
    auto value = sources.env(key_env_var(chosen));
    // A blank or non-UTF-8 variable counts as unset, unlike a bad stored entry. Other text is
    // taken as it is, so "ab cd" becomes the candidate and ends in MalformedKey below.
    if (value && is_utf8(*value) && !text::trim_white(*value).empty()) {
      candidate = std::move(*value);
      source = KeySource::Environment;
    }
  }
  // Read even when a key is already found, because choose_model needs the file's model names for a
  // key from any source.
  const DevConfig dev = read_dev_config(sources.config_folder, sources.env);
  if (!candidate && chosen == Service::DeepSeek) {
    const std::string_view key = text::trim_white(dev.deepseek_key);
    if (!key.empty()) {
      candidate = std::string(key);
      source = KeySource::DevFile;
    }
  }
  // Tested only after every source has been tried, so a key from the environment still works on a
  // desktop without a store.
  if (!candidate && no_store) return std::unexpected(AiAccessError::NoCredentialStore);
  if (!candidate) return std::optional<AiAccess>();

  auto access = validate_access(chosen, *candidate, choose_model(dev, chosen), source);
  if (!access) return std::unexpected(access.error());
  return std::optional<AiAccess>(std::move(*access));
}

}  // namespace quillstead::ai::llm
