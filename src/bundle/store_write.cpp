// Store writes with POSIX calls: no link followed, files flushed, "current" replaced atomically.
#include "bundle/store_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace bundle {

namespace fs = std::filesystem;

namespace {

vex::Error system_error(int code) { return vex::fail(std::generic_category().message(code)); }

// Closes a descriptor at the end of its scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes, flushes and closes; the error of the first step that failed.
vex::Outcome<vex::Unit> finish_file(Fd& file, std::string_view bytes) {
  if (!write_all(file.get(), bytes) || ::fsync(file.get()) != 0) return system_error(errno);
  if (::close(file.release()) != 0) return system_error(errno);
  return vex::Unit{};
}

// The parts of a relative name, "" and "." dropped as path resolution drops them.
std::vector<std::string> components(std::string_view name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

}  // namespace

void remove_tree(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

vex::Outcome<vex::Unit> create_fresh_folder(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return vex::fail(error.message());
  if (::mkdir(path.c_str(), 0755) != 0) return system_error(errno);
  return vex::Unit{};
}

vex::Outcome<vex::Unit> write_new_file(const fs::path& folder, std::string_view name,
                                       std::string_view bytes) {
  const std::vector<std::string> parts = components(name);
  // A name that ends in "/" or "/." (or names no file at all) is a folder where the store
  // reads it, not a file.
  if (parts.empty() || name.back() == '/' || name.ends_with("/.")) return system_error(EISDIR);

  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) return system_error(errno);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (::mkdirat(dir.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      return system_error(errno);
    }
    const int next = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return system_error(errno);
    dir.reset(next);
  }
  Fd file(::openat(dir.get(), parts.back().c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0) return system_error(errno);
  return finish_file(file, bytes);
}

vex::Outcome<vex::Unit> write_current(const fs::path& bundles_dir, std::string_view version) {
  std::string temporary = (bundles_dir / "current.XXXXXX").string();
  Fd file(::mkstemp(temporary.data()));
  if (file.get() < 0) return system_error(errno);
  ::fchmod(file.get(), 0644);
  auto written = finish_file(file, version);
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  if (::rename(temporary.c_str(), (bundles_dir / "current").c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return system_error(code);
  }
  // The rename itself reaches the disk with the folder's entry list.
  Fd folder(::open(bundles_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return vex::Unit{};
}

}  // namespace bundle
