// The token store's rule: the protected store first, this run's memory as the fallback.
#include "loader/account/token_store.h"

#include <utility>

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

void TokenStore::keep(const std::string& token) {
  std::lock_guard guard(mutex_);
  wipe(memory_);
  if (!secrets_->store(token)) memory_ = token;
}

void TokenStore::forget() {
  std::lock_guard guard(mutex_);
  wipe(memory_);
  (void)secrets_->clear();
}

}  // namespace loader
