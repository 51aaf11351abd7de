// The operating system's store of the author's API keys, one secret per
// target name ("com.quillstead.desktop/DeepSeek"). The desktop program keeps
// them in the Secret Service (platform/gtk), the headless host in memory
// (platform/headless); no implementation ever writes a secret to a file or a
// log, and no error text carries one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quillstead::platform {

// A key is 1 to this many bytes of UTF-8.
inline constexpr std::size_t kMaxCredentialBytes = 2560;

// Why the store failed. NoStore: this desktop runs no key store at all, so
// trying again cannot help until one is installed and started; Failed:
// anything else (locked, refused, a call that broke off).
struct CredentialError {
  enum class Kind : std::uint8_t { Failed, NoStore };
  Kind kind = Kind::Failed;
  std::string text;

  CredentialError() = default;
  CredentialError(std::string message) : text(std::move(message)) {}  // NOLINT: a plain failure
  CredentialError(const char* message) : text(message) {}             // NOLINT
  CredentialError(Kind k, std::string message) : kind(k), text(std::move(message)) {}
  bool no_store() const { return kind == Kind::NoStore; }
};

template <class T>
using CredentialResult = std::expected<T, CredentialError>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // None when the target holds no secret; the error is the store's own
  // failure (no service running, access refused), never the secret.
  virtual CredentialResult<std::optional<std::string>> read(std::string_view target) = 0;
  // Replaces whatever the target held. An empty secret or one longer than
  // kMaxCredentialBytes is refused and nothing changes.
  virtual CredentialResult<void> write(std::string_view target, std::string_view secret) = 0;
  // Removing a target that holds nothing succeeds.
  virtual CredentialResult<void> remove(std::string_view target) = 0;
};

// The check both implementations make before they store anything.
CredentialResult<void> check_credential_size(std::string_view secret);

}  // namespace quillstead::platform
