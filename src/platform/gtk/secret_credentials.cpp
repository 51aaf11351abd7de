#include "platform/gtk/secret_credentials.h"

#include <libsecret/secret.h>

namespace quillstead::platform::gtk {

namespace {

const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "com.quillstead.desktop.ApiKey",
      SECRET_SCHEMA_NONE,
      {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// The service's own message says what failed; it never holds the secret.
std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "Secret Service failed";
  if (error) g_error_free(error);
  return "无法访问本机的密钥存储：" + text;
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(std::string_view target) override {
    const std::string name(target);
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(key_schema(), nullptr, &error, "target", name.c_str(), nullptr);
    if (error) return std::unexpected(take_error(error));
    if (!secret) return std::optional<std::string>{};
    std::optional<std::string> value(secret);
    secret_password_free(secret);
    return value;
  }

  std::expected<void, std::string> write(std::string_view target,
                                         std::string_view secret) override {
    if (auto ok = check_credential_size(secret); !ok) return ok;
    // The password calls take C strings; a NUL inside would cut the key short.
    if (secret.find('\0') != std::string_view::npos)
      return std::unexpected(std::string("API Key 里有不能保存的字符"));
    const std::string name(target), value(secret);
    GError* error = nullptr;
    gboolean stored =
        secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, name.c_str(),
                                   value.c_str(), nullptr, &error, "target", name.c_str(), nullptr);
    if (error || !stored) return std::unexpected(take_error(error));
    return {};
  }

  std::expected<void, std::string> remove(std::string_view target) override {
    const std::string name(target);
    GError* error = nullptr;
    secret_password_clear_sync(key_schema(), nullptr, &error, "target", name.c_str(), nullptr);
    if (error) return std::unexpected(take_error(error));
    return {};
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store() {
  return std::make_unique<SecretServiceStore>();
}

}  // namespace quillstead::platform::gtk
