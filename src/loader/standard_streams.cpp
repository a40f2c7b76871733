// Fills the standard descriptors that were closed at the start with /dev/null.
#include "loader/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace loader {

void open_missing_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, the lower ones being open already.
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

}  // namespace loader
