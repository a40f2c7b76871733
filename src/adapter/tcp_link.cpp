// TCP links to WiFi adapters: address rules, connecting with a time-out, reads and writes.
#include "adapter/tcp_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>

#include "adapter/constants.h"
#include "adapter/text.h"

namespace adapter {

namespace {

constexpr const char* BAD_ADDRESS = "That WiFi adapter address isn't valid.";
constexpr const char* UNREACHABLE =
    "Couldn't reach the WiFi adapter. Join its WiFi network first (often called OBDII or WiFi_OBDII).";

bool valid_port(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

// Connects a non-blocking socket within the time-out; returns the failure's errno or 0.
int connect_within(int fd, const sockaddr* addr, socklen_t len) {
  if (connect(fd, addr, len) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  pollfd p{fd, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&p, 1, static_cast<int>(WIFI_CONNECT_TIMEOUT.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return errno;
  if (ready == 0) return ETIMEDOUT;
  int err = 0;
  socklen_t err_len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &err_len) != 0) return errno;
  return err;
}

}  // namespace

std::string wifi_address(std::string_view target) {
  std::string_view trimmed = trim_white_space(target);
  if (trimmed.empty()) return std::string(DEFAULT_WIFI_TARGET);
  std::string address(trimmed);
  if (address.find(':') == std::string::npos) address += ":" + std::string(DEFAULT_WIFI_PORT);
  return address;
}

std::optional<HostPort> split_host_port(std::string_view address) {
  if (address.find('\0') != std::string_view::npos) return std::nullopt;
  if (!address.empty() && address.front() == '[') {
    auto close = address.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    HostPort hp{std::string(address.substr(1, close - 1)), std::string(address.substr(close + 2))};
    if (!valid_port(hp.port)) return std::nullopt;
    return hp;
  }
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  HostPort hp{std::string(address.substr(0, colon)), std::string(address.substr(colon + 1))};
  if (!valid_port(hp.port)) return std::nullopt;
  return hp;
}

vex::Outcome<Tcp> connect_wifi(const std::string& address) {
  auto hp = split_host_port(address);
  if (!hp || hp->host.empty()) return vex::fail(BAD_ADDRESS);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(hp->host.c_str(), hp->port.c_str(), &hints, &found) != 0 || found == nullptr) {
    return vex::fail(BAD_ADDRESS);
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, freeaddrinfo);

  // Only the first address is tried.
  vex::UniqueFd fd(socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return vex::fail(UNREACHABLE);
  // Set before connecting, so the connection is made with it; a failure leaves the default.
  (void)setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &TCP_SEND_BUFFER, sizeof TCP_SEND_BUFFER);
  if (connect_within(fd.get(), found->ai_addr, found->ai_addrlen) != 0) return vex::fail(UNREACHABLE);

  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return vex::fail(system_error(errno).text);
  }
  int on = 1;
  (void)setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  timeval step{0, static_cast<suseconds_t>(LINK_READ_TIMEOUT.count() * 1000)};
  if (setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step) != 0) {
    return vex::fail(system_error(errno).text);
  }
  Tcp link;
  link.fd = std::move(fd);
  return link;
}

LinkError tcp_failure(int err) {
  switch (err) {
    // On a connected socket each of these means the connection has ended: the adapter reset it
    // (it lost power or restarted), it was shut, or the kernel gave up on it after unanswered
    // retransmissions or a lost route (ETIMEDOUT and the unreachable errors; the 50 ms receive
    // time-out reports EAGAIN, never these). A reset already reported once comes back as EPIPE
    // on the next send.
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN:
    case ESHUTDOWN:
    case ETIMEDOUT:
    case ENETRESET:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
      return connection_closed_error();
    default:
      return system_error(err);
  }
}

LinkResult<std::size_t> tcp_read(Tcp& link, std::span<std::uint8_t> buffer) {
  ssize_t n = recv(link.fd.get(), buffer.data(), buffer.size(), 0);
  if (n > 0) return static_cast<std::size_t>(n);
  if (n == 0) return connection_closed_error();
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::size_t{0};
  return tcp_failure(errno);
}

void tcp_discard_waiting(Tcp& link) {
  std::array<std::uint8_t, DRAIN_CHUNK> chunk;
  std::size_t dropped = 0;
  while (dropped < MAX_DRAIN_BYTES) {
    ssize_t n = recv(link.fd.get(), chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (n > 0) {
      dropped += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // nothing waiting, end of stream or a failure: the exchange itself reports those
    }
  }
}

LinkResult<std::size_t> tcp_write(Tcp& link, std::string_view bytes, Deadline deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL: a closed peer gives EPIPE here rather than a SIGPIPE. MSG_DONTWAIT: a full
    // send buffer is waited for below, never longer than the deadline.
    ssize_t n = send(link.fd.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return tcp_failure(errno);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return write_stalled_error();
    pollfd p{link.fd.get(), POLLOUT, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return system_error(errno);
    // On a time-out the loop comes back here and finds the deadline passed; an error or
    // hang-up is reported by the next send.
  }
  return done;
}

}  // namespace adapter
