// The update thread: a check 3 s after start, then 4 hours after each check ends.
#pragma once

#include "shell/app.h"

namespace loader {

// The thread's body; writes a log line for a failed check or a new version; never returns.
[[noreturn]] void update_loop(shell::App& app);

// Starts the update thread (detached; it ends with the process).
void start_update_thread(shell::App& app);

}  // namespace loader
