// Listing the computer's serial ports from what the kernel publishes in sysfs, opening no device.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "adapter/port_ranking.h"

namespace adapter {

// The serial ports under `sys_root`/class/tty, named "/dev/<name>": every tty with a device
// behind it, in the folder's order, then the bound Bluetooth rfcomm links (virtual ttys) by name.
// A port of the classic on-board driver (serial8250) counts only when the kernel reports a UART
// for it (its "type" is not 0). Reads sysfs files only; no device is opened. Nothing when the
// folder cannot be read.
std::optional<std::vector<EnumeratedPort>> enumerate_ports(const std::filesystem::path& sys_root = "/sys");

// The body of "adapter_ports": the ranked list; empty when the ports cannot be enumerated.
std::vector<PortInfo> adapter_ports_blocking();

}  // namespace adapter
