// The loader's command handler: matches a command name and runs its command.
#pragma once

#include "shell/command.h"

namespace loader {

// Called by the shell on the main thread for every permitted call. Returns false only for a
// name outside the command table; it then has neither answered nor changed anything.
bool dispatch_command(shell::CommandCall& call);

}  // namespace loader
