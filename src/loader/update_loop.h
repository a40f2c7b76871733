// The update thread: a check 3 s after start, then 4 hours after each check ends.
#pragma once

#include "shell/app.h"
#include "util/outcome.h"

namespace loader {

// The thread's body; writes a log line for a failed check or a new version; never returns.
[[noreturn]] void update_loop(shell::App& app);

// Starts the update thread (detached; it ends with the process). When no thread can be
// started, the error is "cannot start the update thread: " and the system's cause.
vex::Outcome<vex::Unit> start_update_thread(shell::App& app);

}  // namespace loader
