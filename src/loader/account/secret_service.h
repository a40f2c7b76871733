// The desktop's Secret Service (through libsecret) as the token's protected store.
#pragma once

#include <memory>
#include <string>

#include "loader/account/token_store.h"

namespace loader {

// One item in the user's default collection, under a schema of our own named after `app_id`
// and found by its attribute "app_id".
std::unique_ptr<SecretStore> make_secret_service_store(const std::string& app_id);

}  // namespace loader
