// Benchmark: exchanges per second of adapter_transact on loopback TCP against a bare socket client
// doing the same exchange (drop the input already waiting, write, read to ">"), with the old rule
// of waiting for 50 ms of silence before every command for scale; and the same on the fake's pty.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "adapter/exchange.h"
#include "adapter/serial_port.h"
#include "adapter/tcp_link.h"
#include "fake_elm327.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each rate() call keeps exchanging until three seconds have passed; the clock is checked only
// between exchanges, so a round can run a little longer than three seconds.
constexpr auto ROUND = std::chrono::seconds(3);
// Each of the clients is measured three times and the results are averaged. The clients take turns
// within a round, so any slow patch on the machine is shared among them.
constexpr int ROUNDS = 3;
// The exact bytes every client must get back: the echoed command, the reply line, an empty line
// and the prompt. Any other reply makes rate() print an error and return 0.
const std::string EXPECTED = "0100\r41 00 BE 3F A8 13\r\r>";

// A plain client written straight on the socket calls, as small as the exchange allows.
enum class Drop { Waiting, Silence };

class BareClient {
 public:
  BareClient(int port, Drop drop) : drop_(drop) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::perror("connect");
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // This 50 ms receive time-out makes a blocking recv fail with -1 after 50 ms with no data. In
    // Silence mode the drain loop therefore ends only after 50 ms of quiet, so each exchange costs
    // at least that long.
    timeval step{0, 50000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
  }
  ~BareClient() { close(fd_); }

  std::string exchange(const char* line, std::size_t len) {
    char buf[512];
    if (drop_ == Drop::Silence) {
      while (recv(fd_, buf, 256, 0) > 0) {
      }
    } else {
      // With MSG_DONTWAIT, recv returns at once when nothing is waiting, so only input that has
      // already arrived is dropped.
      while (recv(fd_, buf, 256, MSG_DONTWAIT) > 0) {
      }
    }
    // MSG_NOSIGNAL makes a closed peer give an error result instead of SIGPIPE; the result is not
    // checked.
    send(fd_, line, len, MSG_NOSIGNAL);
    std::string reply;
    // A receive time-out returns -1, which neither adds to the reply nor ends the loop, so the
    // loop waits on. Only a '>' in the reply or a closed connection (0) ends it.
    while (reply.find('>') == std::string::npos) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n > 0) reply.append(buf, static_cast<std::size_t>(n));
      if (n == 0) break;
    }
    return reply;
  }

 private:
  int fd_ = -1;
  Drop drop_;
};

// The same on a serial port: clear input, write, wait until sent, read to ">".
class BarePty {
 public:
  explicit BarePty(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B38400);
    tcsetattr(fd_, TCSANOW, &tio);
  }
  ~BarePty() { close(fd_); }

  std::string exchange(const char* line, std::size_t len) {
    // Drops input the port has received but not yet handed over, so an earlier reply cannot mix
    // with this one.
    tcflush(fd_, TCIFLUSH);
    if (write(fd_, line, len) != static_cast<ssize_t>(len)) return {};
    // Blocks until the command bytes have been sent, before the reply is awaited.
    tcdrain(fd_);
    std::string reply;
    char buf[512];
    while (reply.find('>') == std::string::npos) {
      pollfd p{fd_, POLLIN, 0};
      // A poll that times out after 50 ms, or fails, goes round the loop again without reading.
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t n = read(fd_, buf, sizeof buf);
      // A read of 0 bytes or an error ends the loop with the reply so far, which then fails the
      // EXPECTED check.
      if (n <= 0) break;
      reply.append(buf, static_cast<std::size_t>(n));
    }
    return reply;
  }

 private:
  int fd_ = -1;
};

template <class Exchange>
double rate(Exchange&& exchange) {
  long count = 0;
  auto start = Clock::now();
  while (Clock::now() - start < ROUND) {
    if (exchange() != EXPECTED) {
      std::fprintf(stderr, "unexpected reply\n");
      return 0;
    }
    ++count;
  }
  // Exchanges per second, using the real elapsed time rather than ROUND. For example, 3000
  // exchanges in 3.02 s gives about 993.4.
  return count / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  testing_fixtures::FakeElm327 fake;
  auto opened = adapter::connect_wifi(fake.tcp());
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  adapter::AdapterLink link = std::move(opened).value();
  // Each BareClient opens its own connection to the same fake, alongside the link that
  // adapter_transact uses.
  BareClient bare(fake.port(), Drop::Waiting);
  BareClient bare_silence(fake.port(), Drop::Silence);

  double ours = 0, theirs = 0, silence = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    ours += rate([&] {
      auto reply = adapter::adapter_transact(link, "0100", std::chrono::milliseconds(4000));
      // A failed transact becomes an empty string, which cannot equal EXPECTED, so that round's
      // rate is 0.
      return reply ? reply.value() : std::string();
    });
    theirs += rate([&] { return bare.exchange("0100\r", 5); });
    silence += rate([&] { return bare_silence.exchange("0100\r", 5); });
  }
  ours /= ROUNDS;
  theirs /= ROUNDS;
  silence /= ROUNDS;

  // The pty can be held by one client at a time: each round opens and closes its own.
  double ours_pty = 0, theirs_pty = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    {
      auto port = adapter::open_serial_port(fake.pty(), 38400);
      if (!port) {
        std::fprintf(stderr, "%s\n", port.error().c_str());
        return 1;
      }
      adapter::AdapterLink serial = std::move(port).value();
      ours_pty += rate([&] {
        auto reply = adapter::adapter_transact(serial, "0100", std::chrono::milliseconds(4000));
        return reply ? reply.value() : std::string();
      });
    }
    BarePty bare_pty(fake.pty());
    theirs_pty += rate([&] { return bare_pty.exchange("0100\r", 5); });
  }
  ours_pty /= ROUNDS;
  theirs_pty /= ROUNDS;
  std::printf("adapter_transact over loopback TCP:      %8.1f exchanges/s\n", ours);
  std::printf("bare socket client, same exchange:       %8.1f exchanges/s\n", theirs);
  // If the bare rate is 0, this division prints inf or nan.
  std::printf("ratio (target >= 0.9):                   %8.3f\n", ours / theirs);
  std::printf("for scale, bare client waiting for 50 ms of silence before each command: %.1f exchanges/s\n\n",
              silence);
  std::printf("adapter_transact over the pty:           %8.1f exchanges/s\n", ours_pty);
  std::printf("bare pty client, same exchange:          %8.1f exchanges/s\n", theirs_pty);
  std::printf("ratio:                                   %8.3f\n", ours_pty / theirs_pty);
  return 0;
}
