// A new file that gets its name only once complete: O_TMPFILE then linkat, or a hidden name that
// is locked while it is written and renamed without replacing anything.
#include "loader/staged_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <random>

namespace loader {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view HIDDEN_SUFFIX = ".part";
constexpr std::string_view RANDOM_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t RANDOM_LENGTH = 6;
// Hidden names tried before giving up; each one found taken belongs to another write.
constexpr int HIDDEN_NAME_ATTEMPTS = 100;

std::string random_text() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, RANDOM_CHARS.size() - 1);
  std::string text;
  for (std::size_t i = 0; i < RANDOM_LENGTH; ++i) text.push_back(RANDOM_CHARS[pick(generator)]);
  return text;
}

// The hint in a hidden name ".<hint>.XXXXXX.part"; empty when `name` has another form.
std::string_view hint_of(std::string_view name) {
  const std::size_t tail = 1 + RANDOM_LENGTH + HIDDEN_SUFFIX.size();  // ".XXXXXX.part"
  if (name.size() <= 1 + tail || name.front() != '.' || !name.ends_with(HIDDEN_SUFFIX)) return {};
  const std::string_view random = name.substr(name.size() - HIDDEN_SUFFIX.size() - RANDOM_LENGTH, RANDOM_LENGTH);
  if (name[name.size() - tail] != '.' || random.find_first_not_of(RANDOM_CHARS) != std::string_view::npos) return {};
  return name.substr(1, name.size() - 1 - tail);
}

// The descriptor's link under /proc, which names the file it has open.
std::string descriptor_link(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the descriptor's /proc link leads to its file (not so where /proc is missing).
bool reachable_through_proc(int fd) {
  struct stat opened, linked;
  return ::fstat(fd, &opened) == 0 && ::stat(descriptor_link(fd).c_str(), &linked) == 0 && same_file(opened, linked);
}

// Writes every byte to `fd`; false with errno set on failure.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

StagedFile::~StagedFile() {
  if (!hidden_.empty()) ::unlink(hidden_.c_str());
}

int StagedFile::create(const fs::path& folder, std::string_view hint) {
  if (staging_ == Staging::Unnamed) {
    vex::UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (!fd.valid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    if (fd.valid() && reachable_through_proc(fd.get())) {
      fd_ = std::move(fd);
      return 0;
    }
    staging_ = Staging::Hidden;  // no unnamed files here, or no way to name one
  }
  return create_hidden(folder, hint);
}

int StagedFile::create_hidden(const fs::path& folder, std::string_view hint) {
  for (int attempt = 0; attempt < HIDDEN_NAME_ATTEMPTS; ++attempt) {
    fs::path path = folder / ("." + std::string(hint) + "." + random_text() + std::string(HIDDEN_SUFFIX));
    vex::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // The lock tells a clean-up that the file is being written. Where locks are refused the write
    // goes on without one. A clean-up that removed the file before the lock was taken left it
    // without a name: then another is made.
    int locked;
    do {
      locked = ::flock(fd.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) {
      const int failure = errno;
      ::unlink(path.c_str());
      return failure;
    }
    if (info.st_nlink == 0) continue;
    fd_ = std::move(fd);
    hidden_ = std::move(path);
    return 0;
  }
  return EEXIST;
}

int StagedFile::write(std::string_view bytes) {
  if (!write_all(fd_.get(), bytes)) return errno;
  // On the disk before the name appears, so a complete-looking file is complete after a crash too.
  if (::fsync(fd_.get()) != 0) return errno;
  return 0;
}

int StagedFile::name(const fs::path& path) {
  if (hidden_.empty()) {
    // linkat with AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH; the /proc link does not.
    return ::linkat(AT_FDCWD, descriptor_link(fd_.get()).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
  }
  if (::renameat2(AT_FDCWD, hidden_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // No rename that refuses to replace here: a new link refuses a taken name as well.
    if (::link(hidden_.c_str(), path.c_str()) != 0) return errno;
    ::unlink(hidden_.c_str());
  }
  hidden_.clear();
  return 0;
}

void remove_cut_short_files(const fs::path& folder, const std::function<bool(std::string_view)>& is_hint) {
  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, CloseDir> listing(::opendir(folder.c_str()));
  if (!listing) return;
  const int dir = ::dirfd(listing.get());
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view hint = hint_of(entry->d_name);
    if (hint.empty() || !is_hint(hint)) continue;
    vex::UniqueFd file(::openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened, named;
    if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    // A write in progress holds the lock.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Still the file of that name: not renamed into place and its hidden name taken again since.
    if (::fstatat(dir, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(opened, named)) continue;
    ::unlinkat(dir, entry->d_name, 0);
  }
}

}  // namespace loader
