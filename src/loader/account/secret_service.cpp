// The Secret Service store: one item per application identifier in the default collection.
#include "loader/account/secret_service.h"

#include <libsecret/secret.h>

namespace loader {

namespace {

constexpr const char* ITEM_LABEL = "Vexmora device token";

class SecretServiceStore final : public SecretStore {
 public:
  // The schema's name points into this object's own schema_name_, which is declared after app_id_
  // and so is built from it; the store therefore has to stay where it was made, behind the
  // unique_ptr that make_secret_service_store returns.
  explicit SecretServiceStore(std::string app_id)
      : app_id_(std::move(app_id)), schema_name_(app_id_ + ".DeviceToken") {
    schema_.name = schema_name_.c_str();
    schema_.flags = SECRET_SCHEMA_NONE;
    // The one attribute "app_id" is what every lookup, store and clear matches on; the entry with
    // a null name ends the attribute list.
    schema_.attributes[0] = {"app_id", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema_.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  }

  vex::Outcome<std::optional<std::string>> lookup() override {
    GError* error = nullptr;
    // The trailing nullptr ends the attribute name and value pairs; the error is checked first
    // because a failed lookup also returns null.
    gchar* secret = secret_password_lookup_sync(&schema_, nullptr, &error, "app_id", app_id_.c_str(), nullptr);
    if (error != nullptr) return failure(error);
    // No error and no secret means nothing is stored: a success holding none.
    if (secret == nullptr) return std::optional<std::string>();
    // The text is copied into a std::string before libsecret's buffer is freed with libsecret's
    // own free.
    std::optional<std::string> token(secret);
    secret_password_free(secret);
    return token;
  }

  vex::Outcome<vex::Unit> store(const std::string& token) override {
    GError* error = nullptr;
    secret_password_store_sync(&schema_, SECRET_COLLECTION_DEFAULT, ITEM_LABEL, token.c_str(), nullptr, &error,
                               "app_id", app_id_.c_str(), nullptr);
    if (error != nullptr) return failure(error);
    return vex::Unit{};
  }

  vex::Outcome<vex::Unit> clear() override {
    GError* error = nullptr;
    secret_password_clear_sync(&schema_, nullptr, &error, "app_id", app_id_.c_str(), nullptr);
    if (error != nullptr) return failure(error);
    return vex::Unit{};
  }

 private:
  // The cause stays inside the loader: the store's failure only means the memory fallback.
  static vex::Error failure(GError* error) {
    // This takes ownership of the GError and frees it, so callers must not touch it afterwards; a
    // null message falls back to a fixed text.
    vex::Error out = vex::fail(error->message != nullptr ? error->message : "secret service failure");
    g_error_free(error);
    return out;
  }

  std::string app_id_;
  std::string schema_name_;
  SecretSchema schema_{};
};

}  // namespace

std::unique_ptr<SecretStore> make_secret_service_store(const std::string& app_id) {
  return std::make_unique<SecretServiceStore>(app_id);
}

}  // namespace loader
