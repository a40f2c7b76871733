// "api_request": one request to the account server, built by the page, checked here.
#pragma once

#include <nlohmann/json.hpp>

#include "loader/commands/runner.h"

namespace loader {

// `method` text, `path` text, `token` optional text, `body` optional text, checked before
// anything is sent; the request is the blocking work. Result: {"status","body"}.
vex::Outcome<BlockingWork> api_request(const nlohmann::json& args, shell::App& app);

}  // namespace loader
