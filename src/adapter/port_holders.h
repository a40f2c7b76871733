// Finding out whether another process has a device open, without opening the device.
#pragma once

#include <sys/types.h>

namespace adapter {

// True when a process other than this one has the character device `device` open, by any path
// (a link or a second node of the same device counts too). The kernel lists every process's
// open files under /proc/<pid>/fd; processes whose files this user may not see are not counted.
// Only entries whose link text names a node under /dev are looked at closer, so files on other
// file systems (a network share that has stopped answering) never hold the check up.
bool open_in_another_process(dev_t device);

}  // namespace adapter
