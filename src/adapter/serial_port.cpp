// Serial ports through termios: opening for exclusive use, reads, writes and input clearing.
// termios2 (asm/termbits.h) sets any rate; glibc's <termios.h> is kept out of this file.
#include "adapter/serial_port.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "adapter/constants.h"
#include "adapter/port_holders.h"
#include "adapter/text.h"

namespace adapter {

namespace {

constexpr const char* UNPLUGGED = "That adapter has been unplugged.";
constexpr const char* IN_USE = "Another program is using the adapter. Close it and try again.";
const int POLL_STEP_MS = static_cast<int>(LINK_READ_TIMEOUT.count());

bool is_missing_device(int err) { return err == ENOENT || err == ENODEV || err == ENXIO; }

// A hang-up seen on an open port: the device went away.
bool is_hang_up(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

// The termios code of a standard rate, or BOTHER for a rate given in c_ispeed/c_ospeed.
tcflag_t rate_code(std::uint32_t baud) {
  struct Rate {
    std::uint32_t baud;
    tcflag_t code;
  };
  static constexpr Rate standard[] = {
      {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
      {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
      {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
      {921600, B921600},   {1000000, B1000000}, {1500000, B1500000}, {2000000, B2000000},
  };
  for (const auto& r : standard) {
    if (r.baud == baud) return r.code;
  }
  return BOTHER;
}

// Raw 8N1, receiver on, modem lines ignored, no flow control, reads never block by themselves.
int configure(int fd, std::uint32_t baud) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return errno;
  tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= CS8 | CLOCAL | CREAD | rate_code(baud);
  tio.c_ispeed = baud;
  tio.c_ospeed = baud;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (ioctl(fd, TCSETS2, &tio) != 0) return errno;
  return 0;
}

// Why the device may not be taken for an adapter, or nothing. Asked before the port is opened,
// so a refused port is neither written to nor reconfigured.
const char* refusal_of_device(dev_t device) {
  if (is_system_terminal(major(device), minor(device)) || is_session_terminal(device)) return TERMINAL_REFUSED;
  if (is_terminal_device(device) && holders_are_looked_for(device) && open_in_another_process(device)) return IN_USE;
  return nullptr;
}

}  // namespace

std::string serial_open_failure_text(int err) {
  if (is_missing_device(err)) return UNPLUGGED;
  std::string message(trim_white_space(std::strerror(err)));
  if (to_lower(message).find("busy") != std::string::npos) return IN_USE;
  return "Couldn't open the adapter: " + message;
}

vex::Outcome<Serial> open_serial_port(const std::string& name, std::uint32_t baud) {
  // Only a character device is opened, so no other file is ever taken for a port.
  struct stat st {};
  if (name.find('\0') != std::string::npos) return vex::fail(UNPLUGGED);
  if (stat(name.c_str(), &st) != 0) return vex::fail(serial_open_failure_text(errno));
  if (!S_ISCHR(st.st_mode)) return vex::fail(UNPLUGGED);
  // Another program's terminal (a shell's, the console) and a port that another program has open
  // are refused before anything is done to them.
  if (const char* refused = refusal_of_device(st.st_rdev)) return vex::fail(refused);
  const dev_t device = st.st_rdev;

  vex::UniqueFd fd(open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return vex::fail(serial_open_failure_text(errno));
  if (fstat(fd.get(), &st) != 0) return vex::fail(serial_open_failure_text(errno));
  if (!S_ISCHR(st.st_mode)) return vex::fail(UNPLUGGED);
  if (st.st_rdev != device) {  // the name now leads to another device
    if (const char* refused = refusal_of_device(st.st_rdev)) return vex::fail(refused);
  }
  if (is_own_terminal(fd.get())) return vex::fail(TERMINAL_REFUSED);
  // The advisory lock that serial programs take on a port they use.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return vex::fail(IN_USE);
  FoundTerminalSettings found;
  found.read(fd.get());
  if (ioctl(fd.get(), TIOCEXCL) != 0) return vex::fail(serial_open_failure_text(errno));
  if (int err = configure(fd.get(), baud); err != 0) return vex::fail(serial_open_failure_text(err));
  // The kernel raises DTR and RTS on open; put them down. A pty has no modem lines.
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)ioctl(fd.get(), TIOCMBIC, &lines);
  return Serial{std::move(fd), baud, std::move(found), {}};
}

LinkResult<std::size_t> serial_read(Serial& port, std::span<std::uint8_t> buffer) {
  pollfd p{port.fd.get(), POLLIN, 0};
  int ready = poll(&p, 1, POLL_STEP_MS);
  if (ready < 0) return errno == EINTR ? LinkResult<std::size_t>(0) : system_error(errno);
  if (ready == 0) return std::size_t{0};
  if (p.revents & POLLNVAL) return system_error(EBADF);
  if (!(p.revents & POLLIN)) return unplugged_error();  // POLLHUP or POLLERR alone
  ssize_t n = read(port.fd.get(), buffer.data(), buffer.size());
  if (n > 0) return static_cast<std::size_t>(n);
  if (n == 0) return unplugged_error();  // end of file: the device hung up
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::size_t{0};
  if (is_hang_up(errno)) return unplugged_error();
  return system_error(errno);
}

LinkResult<std::size_t> serial_write(Serial& port, std::string_view bytes, Deadline deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(port.fd.get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return is_hang_up(errno) ? unplugged_error() : system_error(errno);
    }
    if (std::chrono::steady_clock::now() >= deadline) return write_stalled_error();
    pollfd p{port.fd.get(), POLLOUT, 0};
    int ready = poll(&p, 1, POLL_STEP_MS);
    if (ready < 0 && errno != EINTR) return system_error(errno);
    if (ready == 0) return write_stalled_error();
    if (ready > 0 && (p.revents & (POLLHUP | POLLERR))) return unplugged_error();
  }
  // Wait until the output has left the port. tcdrain could wait for ever on a stuck device, so
  // the output queue is watched instead, up to the deadline.
  for (;;) {
    int queued = 0;
    if (ioctl(port.fd.get(), TIOCOUTQ, &queued) != 0) {
      if (errno == EINTR) continue;
      return is_hang_up(errno) ? unplugged_error() : system_error(errno);
    }
    if (queued <= 0) return done;
    if (std::chrono::steady_clock::now() >= deadline) return write_stalled_error();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void serial_clear_input(Serial& port) { (void)ioctl(port.fd.get(), TCFLSH, TCIFLUSH); }

}  // namespace adapter
