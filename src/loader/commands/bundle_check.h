// "bundle_check": runs the update check now, as blocking work.
#pragma once

#include <nlohmann/json.hpp>

#include "loader/commands/runner.h"

namespace loader {

// No page arguments. Null when nothing newer was found, else the new version; the check's error
// text otherwise.
vex::Outcome<BlockingWork> bundle_check(const nlohmann::json& args, shell::App& app);

}  // namespace loader
