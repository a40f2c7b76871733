// Serial ports through termios: opening for exclusive use, reads, writes and input clearing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "adapter/adapter_link.h"
#include "util/outcome.h"

namespace adapter {

// Opens `name` exactly as given at `baud` with the Serial settings. Only a character device is
// ever opened; anything else counts as a missing device. /dev/tty, /dev/console, the virtual
// consoles and any session's controlling terminal are refused with TERMINAL_REFUSED, and a
// device that another program has open (a pty's own other end does not count, and a Bluetooth
// link's holders are not looked for), or whose advisory lock (flock) another program holds,
// with the busy sentence, before anything is written to it or changed on it. The error is the
// user's sentence: "That adapter has been unplugged.", the busy sentence, TERMINAL_REFUSED or
// "Couldn't open the adapter: ...".
vex::Outcome<Serial> open_serial_port(const std::string& name, std::uint32_t baud);

// The sentence for an open failure with system error `err`.
std::string serial_open_failure_text(int err);

LinkResult<std::size_t> serial_read(Serial& port, std::span<std::uint8_t> buffer);
// Writes every byte and waits until the port has sent them. A write that makes no progress
// within LINK_READ_TIMEOUT, or output still unsent at `deadline`, fails with WRITE_STALLED_TEXT.
LinkResult<std::size_t> serial_write(Serial& port, std::string_view bytes, Deadline deadline);
void serial_clear_input(Serial& port);

}  // namespace adapter
