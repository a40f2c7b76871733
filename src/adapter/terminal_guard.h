// Terminals that are never taken for an adapter, and putting back a port's terminal settings
// when its link closes.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <filesystem>

namespace adapter {

// The refusal of a terminal that belongs to the system or to a session.
inline constexpr const char* TERMINAL_REFUSED = "That port is a terminal in use, not an adapter.";

// /dev/tty, /dev/console and the virtual consoles, by device number.
bool is_system_terminal(unsigned major_number, unsigned minor_number);

// True when a tty driver of the kernel serves the device number `device`, as the list `drivers`
// (the kernel's /proc/tty/drivers) gives them; also true when that list cannot be read.
bool is_terminal_device(dev_t device, const std::filesystem::path& drivers = "/proc/tty/drivers");

// True when the device `device` is the controlling terminal of some session: a process's
// /proc/<pid>/stat names it as its terminal. Needs no descriptor, so it is asked before opening.
bool is_session_terminal(dev_t device);

// True when the terminal open on `fd` is the caller's own controlling terminal.
bool is_own_terminal(int fd);

// The terminal settings of a port as found when it was opened; put back when this is dropped
// (before the port itself closes, as Serial declares it after the descriptor).
class FoundTerminalSettings {
 public:
  FoundTerminalSettings() = default;
  // Reads the settings of `fd` now; false when they cannot be read (nothing is put back then).
  bool read(int fd);
  FoundTerminalSettings(FoundTerminalSettings&& other) noexcept;
  FoundTerminalSettings& operator=(FoundTerminalSettings&& other) noexcept;
  FoundTerminalSettings(const FoundTerminalSettings&) = delete;
  FoundTerminalSettings& operator=(const FoundTerminalSettings&) = delete;
  ~FoundTerminalSettings();

 private:
  void put_back() noexcept;
  int fd_ = -1;  // not owned
  alignas(std::max_align_t) std::array<unsigned char, 64> settings_{};  // a struct termios2
};

}  // namespace adapter
