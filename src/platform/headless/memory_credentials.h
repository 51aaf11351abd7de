// Credentials of the headless host: kept in this process's memory only and
// gone when it ends, so tests never touch the desktop's keyring.
#pragma once

#include <map>
#include <mutex>

#include "platform/credentials.h"

namespace quillstead::platform::headless {

class MemoryCredentialStore final : public CredentialStore {
 public:
  CredentialResult<std::optional<std::string>> read(std::string_view target) override;
  CredentialResult<void> write(std::string_view target, std::string_view secret) override;
  CredentialResult<void> remove(std::string_view target) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> secrets_;
};

}  // namespace quillstead::platform::headless
