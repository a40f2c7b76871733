// The token store's rule: the protected store first, this run's memory as the fallback.
#include "loader/account/token_store.h"

#include <utility>

#include "loader/account/text_rules.h"

namespace loader {

namespace {

// Overwrites the bytes before the text is released, so a forgotten token does not linger.
void wipe(std::optional<std::string>& text) {
  if (!text) return;
  volatile char* bytes = text->data();
  for (std::size_t i = 0; i < text->size(); ++i) bytes[i] = 0;
  text.reset();
}

}  // namespace

TokenStore::TokenStore(std::unique_ptr<SecretStore> secrets) : secrets_(std::move(secrets)) {}

std::optional<std::string> TokenStore::read() {
  std::lock_guard guard(mutex_);
  auto stored = secrets_->lookup();
  if (stored && stored.value()) return stored.value();
  return memory_;
}

vex::Outcome<vex::Unit> check_device_token(std::string_view token) {
  if (has_control_character(token)) return vex::fail(std::string(INVALID_DEVICE_TOKEN));
  return vex::Unit{};
}

vex::Outcome<vex::Unit> TokenStore::keep(const std::string& token) {
  if (auto usable = check_device_token(token); !usable) return usable;
  std::lock_guard guard(mutex_);
  wipe(memory_);
  if (!secrets_->store(token)) memory_ = token;
  return vex::Unit{};
}

void TokenStore::forget() {
  std::lock_guard guard(mutex_);
  wipe(memory_);
  (void)secrets_->clear();
}

}  // namespace loader
