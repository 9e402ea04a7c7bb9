// The keychain on the freedesktop Secret Service (GNOME Keyring, KWallet), through libsecret.
#include <libsecret/secret.h>

#include "platform/keychain.hpp"

namespace platform {
namespace {

// Entries are found by their two attributes alone, so other tools that write the same
// service and account find and replace the same entry.
const SecretSchema kSchema = {
    "app.brisklet.Secret",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

// Takes ownership of the error and frees it, so the message is copied out first and the caller
// must not touch the pointer again. A null error yields the fallback text.
std::string take_message(GError* error) {
  std::string message = error && error->message ? error->message : "unknown Secret Service error";
  if (error) g_error_free(error);
  return message;
}

class SecretServiceKeychain final : public Keychain {
 public:
  std::expected<std::optional<std::string>, std::string> read(const std::string& service,
                                                              const std::string& account) override {
    GError* error = nullptr;
    // The attributes are passed as name and value pairs, and the closing nullptr ends that
    // variable-length list; without it the call would read past its arguments.
    gchar* secret = secret_password_lookup_sync(&kSchema, nullptr, &error, "service",
                                                service.c_str(), "account", account.c_str(),
                                                nullptr);
    if (error) return std::unexpected(take_message(error));
    // No error and no secret means that no entry matches: an empty optional, which callers can
    // tell apart from a failed lookup.
    if (!secret) return std::optional<std::string>();
    std::string out(secret);
    secret_password_free(secret);
    return std::optional<std::string>(std::move(out));
  }

  std::expected<void, std::string> write(const std::string& service, const std::string& account,
                                         const std::string& secret) override {
    GError* error = nullptr;
    // The label is only what keyring tools display: service "mail" and account "ann" give "mail
    // (ann)". Lookups go by the attributes.
    const std::string label = service + " (" + account + ")";
    gboolean ok = secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             secret.c_str(), nullptr, &error, "service",
                                             service.c_str(), "account", account.c_str(), nullptr);
    if (!ok || error) return std::unexpected(take_message(error));
    return {};
  }

  std::expected<void, std::string> remove(const std::string& service,
                                          const std::string& account) override {
    GError* error = nullptr;
    secret_password_clear_sync(&kSchema, nullptr, &error, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    // The call's boolean result only says whether something was removed, so only the error counts
    // as failure, and removing an absent entry succeeds.
    if (error) return std::unexpected(take_message(error));
    return {};
  }
};

}  // namespace

Keychain& secret_service_keychain() {
  // Built on the first call and shared by all callers, who must not delete it.
  static SecretServiceKeychain keychain;
  return keychain;
}

}  // namespace platform
