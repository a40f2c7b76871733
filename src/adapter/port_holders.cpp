// Finding out whether another program has a device open, without opening the device and without
// asking any file system but /proc and /dev.
#include "adapter/port_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "util/file_read.h"

namespace adapter {

namespace {

constexpr unsigned PTY_SLAVE_MAJOR = 136;     // /dev/pts/N is device 136:N
constexpr unsigned RFCOMM_MAJOR = 216;        // /dev/rfcommN
const dev_t PTY_MULTIPLEXER = makedev(5, 2);  // /dev/ptmx and /dev/pts/ptmx: a pty's master side
// An fd's fdinfo is a few short lines; a longer one is taken for none.
constexpr std::size_t LONGEST_FDINFO = 64 * 1024;

struct CloseDir {
  void operator()(DIR* dir) const { closedir(dir); }
};
using Dir = std::unique_ptr<DIR, CloseDir>;

bool is_process_id(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

// Whether an open file's link text names a device node: a path under /dev that still exists.
// Files elsewhere, sockets, pipes and anonymous inodes are passed over without a stat, so a file
// system that has stopped answering (a network share, FUSE) is never asked anything.
bool names_device_node(std::string_view text) { return text.starts_with("/dev/") && !text.ends_with(" (deleted)"); }

// The link text of fd entry `name` in the folder `fds`; reading it asks no file system.
std::optional<std::string> link_text(int fds, const char* name) {
  char text[PATH_MAX];
  const ssize_t n = readlinkat(fds, name, text, sizeof text);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(n));
}

// The device number of the character device open as fd entry `name`, or nothing. The stat goes
// through the entry to the open file itself, a node of /dev's own file system, and takes the
// attributes the kernel already has rather than asking for fresh ones.
std::optional<dev_t> character_device(int fds, const char* name) {
  struct statx st {};
  if (statx(fds, name, AT_STATX_DONT_SYNC, STATX_TYPE, &st) != 0 || !S_ISCHR(st.stx_mode)) return std::nullopt;
  return makedev(st.stx_rdev_major, st.stx_rdev_minor);
}

// The index N of the pty whose master side is open as fd `name` of the process in `process`
// (its other side is /dev/pts/N), from the line "tty-index:" of the fd's fdinfo.
std::optional<unsigned> pty_index_of_master(const std::string& process, const char* name) {
  const auto info = vex::read_regular_file(process + "/fdinfo/" + name, LONGEST_FDINFO);
  if (!info) return std::nullopt;
  std::istringstream lines(*info);
  std::string line;
  unsigned index = 0;
  while (std::getline(lines, line)) {
    if (std::sscanf(line.c_str(), "tty-index: %u", &index) == 1) return index;
  }
  return std::nullopt;
}

// The device looked for; when it is the port side /dev/pts/N of a pty, also that pty's index N.
struct Port {
  dev_t device;
  bool is_pty;
  unsigned pty_index;
};

// Whether the process in `process` (/proc/<pid>) holds `port` open as another program: it has
// the device open and is not its other end, the holder of the pty's master side.
bool holds_as_another_program(const std::string& process, const Port& port) {
  Dir fds(opendir((process + "/fd").c_str()));
  if (!fds) return false;  // gone, or not ours to look at
  bool holds = false;
  while (const dirent* entry = readdir(fds.get())) {
    if (entry->d_name[0] == '.') continue;
    const auto text = link_text(dirfd(fds.get()), entry->d_name);
    if (!text || !names_device_node(*text)) continue;
    const auto open_device = character_device(dirfd(fds.get()), entry->d_name);
    if (!open_device) continue;
    if (*open_device == port.device) {
      if (!port.is_pty) return true;
      holds = true;
    } else if (port.is_pty && *open_device == PTY_MULTIPLEXER) {
      const auto master_of = pty_index_of_master(process, entry->d_name);
      if (master_of && *master_of == port.pty_index) return false;
    }
  }
  return holds;
}

}  // namespace

bool holders_are_looked_for(dev_t device) { return major(device) != RFCOMM_MAJOR; }

bool open_in_another_process(dev_t device) {
  Dir proc(opendir("/proc"));
  if (!proc) return false;
  const std::string self = std::to_string(getpid());
  const Port port{device, major(device) == PTY_SLAVE_MAJOR, minor(device)};
  while (const dirent* entry = readdir(proc.get())) {
    if (!is_process_id(entry->d_name) || entry->d_name == self) continue;
    if (holds_as_another_program(std::string("/proc/") + entry->d_name, port)) return true;
  }
  return false;
}

}  // namespace adapter
