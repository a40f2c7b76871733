// Terminals that are never taken for an adapter, and putting back a port's terminal settings.
// termios2 (asm/termbits.h) matches what serial_port.cpp sets; glibc's <termios.h> stays out.
#include "adapter/terminal_guard.h"

#include <asm/termbits.h>
#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "util/file_read.h"

namespace adapter {

namespace {

constexpr unsigned TTYAUX_MAJOR = 5;  // /dev/tty (minor 0), /dev/console (1)
constexpr unsigned TTY_MAJOR = 4;     // the virtual consoles /dev/tty0 to /dev/tty63
constexpr unsigned VIRTUAL_CONSOLES = 64;
// The kernel's list of tty drivers holds a line for each; a longer list is taken for none.
constexpr std::size_t LONGEST_DRIVER_LIST = 1024 * 1024;

static_assert(sizeof(struct termios2) <= 64, "the saved settings must fit");

// The controlling terminal named in the text of /proc/<pid>/stat, as major and minor numbers;
// false when there is none or the text cannot be read.
bool terminal_of_process(const char* pid, unsigned& major_number, unsigned& minor_number) {
  std::string path = std::string("/proc/") + pid + "/stat";
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "re"), &std::fclose);
  if (!file) return false;
  char text[1024];
  std::size_t n = std::fread(text, 1, sizeof text - 1, file.get());
  text[n] = '\0';
  // The command name in brackets may hold blanks and brackets; the fields follow the last ')'.
  const char* after_name = std::strrchr(text, ')');
  if (after_name == nullptr) return false;
  char state = 0;
  int ppid = 0, pgrp = 0, session = 0;
  unsigned tty_nr = 0;
  if (std::sscanf(after_name + 1, " %c %d %d %d %u", &state, &ppid, &pgrp, &session, &tty_nr) != 5) return false;
  if (tty_nr == 0) return false;
  major_number = (tty_nr >> 8) & 0xFFF;
  minor_number = (tty_nr & 0xFF) | ((tty_nr >> 12) & 0xFFF00);
  return true;
}

}  // namespace

bool is_system_terminal(unsigned major_number, unsigned minor_number) {
  if (major_number == TTYAUX_MAJOR) return minor_number == 0 || minor_number == 1;
  return major_number == TTY_MAJOR && minor_number < VIRTUAL_CONSOLES;
}

bool is_terminal_device(dev_t device, const std::filesystem::path& drivers) {
  // Lines such as "serial  /dev/ttyS  4  64-111 serial": driver, node name, major, minor range.
  const auto text = vex::read_regular_file(drivers, LONGEST_DRIVER_LIST);
  if (!text) return true;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string driver, node, minors;
    unsigned major_number = 0;
    if (!(fields >> driver >> node >> major_number >> minors) || major_number != major(device)) continue;
    unsigned first = 0, last = 0;
    int found = std::sscanf(minors.c_str(), "%u-%u", &first, &last);
    if (found == 1) last = first;
    if (found >= 1 && minor(device) >= first && minor(device) <= last) return true;
  }
  return false;
}

bool is_session_terminal(dev_t device) {
  std::unique_ptr<DIR, decltype(&closedir)> proc(opendir("/proc"), &closedir);
  if (!proc) return false;
  while (const dirent* entry = readdir(proc.get())) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    unsigned major_number = 0, minor_number = 0;
    if (terminal_of_process(entry->d_name, major_number, minor_number) && major_number == major(device) &&
        minor_number == minor(device)) {
      return true;
    }
  }
  return false;
}

bool is_own_terminal(int fd) {
  pid_t session = 0;
  return ioctl(fd, TIOCGSID, &session) == 0;  // answered only for the caller's own terminal
}

bool FoundTerminalSettings::read(int fd) {
  put_back();
  struct termios2 found {};
  if (ioctl(fd, TCGETS2, &found) != 0) return false;
  std::memcpy(settings_.data(), &found, sizeof found);
  fd_ = fd;
  return true;
}

FoundTerminalSettings::FoundTerminalSettings(FoundTerminalSettings&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), settings_(other.settings_) {}

FoundTerminalSettings& FoundTerminalSettings::operator=(FoundTerminalSettings&& other) noexcept {
  if (this != &other) {
    put_back();
    fd_ = std::exchange(other.fd_, -1);
    settings_ = other.settings_;
  }
  return *this;
}

FoundTerminalSettings::~FoundTerminalSettings() { put_back(); }

void FoundTerminalSettings::put_back() noexcept {
  if (fd_ < 0) return;
  struct termios2 found {};
  std::memcpy(&found, settings_.data(), sizeof found);
  (void)ioctl(fd_, TCSETS2, &found);  // a port that has gone away cannot take them back
  fd_ = -1;
}

}  // namespace adapter
