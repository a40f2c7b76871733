// The device token's store: the desktop's protected secret store, or this run's memory when the
// secret store does not answer. Never a file.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/outcome.h"

namespace loader {

inline constexpr std::string_view INVALID_DEVICE_TOKEN = "Invalid device token.";

// A device token may hold no control character (NUL, C0, DEL): one that does is neither kept
// nor sent. The error is INVALID_DEVICE_TOKEN.
vex::Outcome<vex::Unit> check_device_token(std::string_view token);

// A store that keeps one secret protected for the current user across runs. Each call blocks.
// An error means the store did not answer (no service, locked, refused); its text is never shown.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The stored token, or nothing when none is stored.
  virtual vex::Outcome<std::optional<std::string>> lookup() = 0;
  virtual vex::Outcome<vex::Unit> store(const std::string& token) = 0;
  virtual vex::Outcome<vex::Unit> clear() = 0;
};

// Managed state shared by the token commands. Calls are serialised, so a keep and a read that
// the page makes one after the other see each other.
class TokenStore {
 public:
  explicit TokenStore(std::unique_ptr<SecretStore> secrets);

  // The protected store's token; else the one kept in memory this run; else nothing.
  std::optional<std::string> read();
  // Into the protected store; into memory only when that store does not take it. A token that
  // fails check_device_token is kept nowhere (what was kept before stays) and gives its error.
  vex::Outcome<vex::Unit> keep(const std::string& token);
  // From memory and from the protected store (a failure there is ignored).
  void forget();

 private:
  std::mutex mutex_;
  std::unique_ptr<SecretStore> secrets_;
  std::optional<std::string> memory_;
};

}  // namespace loader
