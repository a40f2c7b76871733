// "token_read", "token_keep" and "token_clear": the page's way to the device token's store.
#pragma once

#include <nlohmann/json.hpp>

#include "loader/commands/runner.h"

namespace loader {

// The store's work is the blocking work. A failure of the protected store is never an error:
// the token then lives in the loader's memory for this run.

// No arguments; the token text, or null when none is kept.
vex::Outcome<BlockingWork> token_read(const nlohmann::json& args, shell::App& app);
// `token` text; null.
vex::Outcome<BlockingWork> token_keep(const nlohmann::json& args, shell::App& app);
// No arguments; null.
vex::Outcome<BlockingWork> token_clear(const nlohmann::json& args, shell::App& app);

}  // namespace loader
