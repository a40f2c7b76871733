// Finding out whether another process has a device open, without opening the device.
#include "adapter/port_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace adapter {

namespace {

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

// Whether one of the open files of process `pid` is the character device `device`. Each entry
// of /proc/<pid>/fd stands for an open file; stat through it describes that file itself.
bool process_has_open(const std::string& pid, dev_t device) {
  Dir fds(opendir(("/proc/" + pid + "/fd").c_str()));
  if (!fds) return false;  // gone, or not ours to look at
  while (const dirent* entry = readdir(fds.get())) {
    if (entry->d_name[0] == '.') continue;
    struct stat st {};
    if (fstatat(dirfd(fds.get()), entry->d_name, &st, 0) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool open_in_another_process(dev_t device) {
  Dir proc(opendir("/proc"));
  if (!proc) return false;
  const std::string self = std::to_string(getpid());
  while (const dirent* entry = readdir(proc.get())) {
    if (!is_process_id(entry->d_name) || entry->d_name == self) continue;
    if (process_has_open(entry->d_name, device)) return true;
  }
  return false;
}

}  // namespace adapter
