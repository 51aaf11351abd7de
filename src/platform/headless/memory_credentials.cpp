/*
 * Keeps secrets in a map under a mutex, so calls from several threads take turns; each write
 * replaces the target's earlier secret.
 */
#include "platform/headless/memory_credentials.h"

namespace quillstead::platform::headless {

CredentialResult<std::optional<std::string>> MemoryCredentialStore::read(std::string_view target) {
  std::lock_guard lock(mutex_);
  auto it = secrets_.find(target);
  // A missing target is a success with an empty optional, not an error.
  if (it == secrets_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

CredentialResult<void> MemoryCredentialStore::write(std::string_view target,
                                                    std::string_view secret) {
  // Checked before anything changes, so a refused secret leaves the old one in place.
  if (auto ok = check_credential_size(secret); !ok) return ok;
  std::lock_guard lock(mutex_);
  secrets_.insert_or_assign(std::string(target), std::string(secret));
  return {};
}

CredentialResult<void> MemoryCredentialStore::remove(std::string_view target) {
  std::lock_guard lock(mutex_);
  // Removing an absent target succeeds too.
  if (auto it = secrets_.find(target); it != secrets_.end()) secrets_.erase(it);
  return {};
}

}  // namespace quillstead::platform::headless
