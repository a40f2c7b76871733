// Listing the computer's serial ports: libserialport's list plus bound Bluetooth rfcomm devices.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "adapter/port_ranking.h"

namespace adapter {

// The ports libserialport reports, then the character devices rfcomm* in `dev_dir` that it
// left out (it skips virtual ttys). Nothing when libserialport cannot enumerate.
std::optional<std::vector<EnumeratedPort>> enumerate_ports(const std::filesystem::path& dev_dir = "/dev");

// The body of "adapter_ports": the ranked list; empty when the ports cannot be enumerated.
std::vector<PortInfo> adapter_ports_blocking();

}  // namespace adapter
