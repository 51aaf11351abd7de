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

constexpr const char* kSecretsName = "org.freedesktop.secrets";

// Whether a Secret Service could answer at all: a session bus, and on it a
// keyring that runs or that the bus can start.
bool secret_service_reachable() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  auto ask = [bus](const char* method, GVariant* args) -> GVariant* {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, args, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  };
  bool found = false;
  if (GVariant* owned = ask("NameHasOwner", g_variant_new("(s)", kSecretsName))) {
    gboolean has = FALSE;
    g_variant_get(owned, "(b)", &has);
    found = has;
    g_variant_unref(owned);
  }
  if (!found) {
    if (GVariant* names = ask("ListActivatableNames", nullptr)) {
      GVariantIter* iter = nullptr;
      const char* name = nullptr;
      g_variant_get(names, "(as)", &iter);
      while (!found && g_variant_iter_next(iter, "&s", &name))
        found = g_strcmp0(name, kSecretsName) == 0;
      g_variant_iter_free(iter);
      g_variant_unref(names);
    }
  }
  g_object_unref(bus);
  return found;
}

// The service's own message says what failed; it never holds the secret.
CredentialError take_error(GError* error) {
  std::string text = error && error->message ? error->message : "Secret Service failed";
  if (error) g_error_free(error);
  if (!secret_service_reachable())
    return {CredentialError::Kind::NoStore, "本机没有密钥环（Secret Service）：" + text};
  return {CredentialError::Kind::Failed, "无法访问本机的密钥存储：" + text};
}

class SecretServiceStore final : public CredentialStore {
 public:
  CredentialResult<std::optional<std::string>> read(std::string_view target) override {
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

  CredentialResult<void> write(std::string_view target, std::string_view secret) override {
    if (auto ok = check_credential_size(secret); !ok) return ok;
    // The password calls take C strings; a NUL inside would cut the key short.
    if (secret.find('\0') != std::string_view::npos)
      return std::unexpected(CredentialError("API Key 里有不能保存的字符"));
    const std::string name(target), value(secret);
    GError* error = nullptr;
    gboolean stored =
        secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, name.c_str(),
                                   value.c_str(), nullptr, &error, "target", name.c_str(), nullptr);
    if (error || !stored) return std::unexpected(take_error(error));
    return {};
  }

  CredentialResult<void> remove(std::string_view target) override {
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
