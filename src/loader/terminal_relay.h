// Started from a terminal, in its foreground or not, the loader runs in a process group of its
// own behind a relay that stays in the terminal's job, so that Ctrl-C, a closed terminal or
// `kill %1` reaches the loader alone and never WebKit's helper processes, which share the
// loader's group.
#pragma once

namespace loader {

// Call first in main with its `argv`, once the standard descriptors are open. Under a
// controlling terminal it forks and never returns: the child moves to a group of its own and
// starts the loader again there (this executable, the same `argv`); the parent, the relay, passes
// each signal that the terminal or its shell sends to the job on to the child (but those ignored
// when the program started) and ends as the child ends. In the loader so started it returns, and
// should the relay end first, the loader closes as on SIGTERM. Anywhere else it returns at once
// and does nothing.
void start_terminal_relay(char** argv);

}  // namespace loader
