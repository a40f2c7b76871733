// The setup hook: prepares the bundle store, chooses the bundle, opens the window "main".
#pragma once

#include "shell/app.h"
#include "util/outcome.h"

namespace loader {

// Runs once on the main thread when the event loop is ready. An error ends the program (101).
vex::Outcome<vex::Unit> setup_app(shell::App& app);

// The options of the window "main" on `url`.
shell::WindowOptions main_window_options(const std::string& url);

}  // namespace loader
