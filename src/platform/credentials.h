// The operating system's store of the author's API keys, one secret per
// target name ("com.quillstead.desktop/DeepSeek"). The desktop program keeps
// them in the Secret Service (platform/gtk), the headless host in memory
// (platform/headless); no implementation ever writes a secret to a file or a
// log, and no error text carries one.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quillstead::platform {

// A key is 1 to this many bytes of UTF-8.
inline constexpr std::size_t kMaxCredentialBytes = 2560;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // None when the target holds no secret; the error is the store's own
  // failure (no service running, access refused), never the secret.
  virtual std::expected<std::optional<std::string>, std::string> read(std::string_view target) = 0;
  // Replaces whatever the target held. An empty secret or one longer than
  // kMaxCredentialBytes is refused and nothing changes.
  virtual std::expected<void, std::string> write(std::string_view target,
                                                 std::string_view secret) = 0;
  // Removing a target that holds nothing succeeds.
  virtual std::expected<void, std::string> remove(std::string_view target) = 0;
};

// The check both implementations make before they store anything.
std::expected<void, std::string> check_credential_size(std::string_view secret);

}  // namespace quillstead::platform
