// "api_request": one request to the account server, built by the page, checked here.
#pragma once

#include <nlohmann/json.hpp>

#include "loader/commands/runner.h"

namespace loader {

// Task body: `method` text, `path` text, `token` optional text, `body` optional text; the
// request runs on the blocking pool. Result: {"status","body"}.
CommandResult api_request(const nlohmann::json& args, shell::App& app);

}  // namespace loader
