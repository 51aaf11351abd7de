/*
 * Accepts a secret by its byte count alone, from 1 up to and including kMaxCredentialBytes.
 */
#include "platform/credentials.h"

namespace quillstead::platform {

CredentialResult<void> check_credential_size(std::string_view secret) {
  if (secret.empty() || secret.size() > kMaxCredentialBytes)
    return std::unexpected(CredentialError("API Key 的长度不对"));
  return {};
}

}  // namespace quillstead::platform
