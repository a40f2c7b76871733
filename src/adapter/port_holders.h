// Finding out whether another program has a device open, without opening the device.
#pragma once

#include <sys/types.h>

namespace adapter {

// True when a process other than this one has the character device `device` open, by any path
// (a link or a second node of the same device counts too). The kernel lists every process's
// open files under /proc/<pid>/fd; processes whose files this user may not see are not counted.
// Only entries whose link text names a node under /dev are looked at closer, so files on other
// file systems (a network share that has stopped answering) never hold the check up. A process
// that holds the master side of the pty `device` is that port's other end, not another program,
// even when it has the port itself open too.
bool open_in_another_process(dev_t device);

// False for a Bluetooth serial link (rfcomm): the program that binds it keeps it open to hold the
// link up, so its holders are not looked for; its lock and exclusive mode still keep it.
bool holders_are_looked_for(dev_t device);

}  // namespace adapter
