// Credentials of the desktop program: items of the Secret Service (GNOME
// Keyring, KWallet) reached through libsecret, one item per target in the
// default collection.
#pragma once

#include <memory>

#include "platform/credentials.h"

namespace quillstead::platform::gtk {

std::unique_ptr<CredentialStore> make_secret_service_store();

}  // namespace quillstead::platform::gtk
