// "bundle_check": runs the update check now, on the runtime's blocking pool.
#pragma once

#include <nlohmann/json.hpp>

#include "loader/commands/runner.h"

namespace loader {

// Task body: no page arguments. Null when nothing newer was found, else the new version; the
// check's error text otherwise.
CommandResult bundle_check(const nlohmann::json& args, shell::App& app);

}  // namespace loader
