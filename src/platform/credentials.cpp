#include "platform/credentials.h"

namespace quillstead::platform {

std::expected<void, std::string> check_credential_size(std::string_view secret) {
  if (secret.empty() || secret.size() > kMaxCredentialBytes)
    return std::unexpected(std::string("API Key 的长度不对"));
  return {};
}

}  // namespace quillstead::platform
