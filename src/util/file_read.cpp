// Capped reads of whole regular files with POSIX calls, refusing anything but regular files.
#include "util/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/unique_fd.h"

namespace vex {

bool read_regular_file_chunks(const std::filesystem::path& path, std::size_t max_bytes,
                              const std::function<void(std::string_view)>& sink) {
  // O_NONBLOCK keeps a FIFO in the file's place from stalling the open.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct stat info;
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > max_bytes) return false;

  char buffer[65536];
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    total += static_cast<std::size_t>(n);
    if (total > max_bytes) return false;  // the file grew while it was read
    sink(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  std::string bytes;
  if (!read_regular_file_chunks(path, max_bytes, [&](std::string_view chunk) { bytes.append(chunk); })) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace vex
