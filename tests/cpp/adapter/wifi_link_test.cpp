// WiFi links: address rules, connecting, identification, and a socket closed or reset by the adapter.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "adapter/tcp_link.h"
#include "link_test_support.h"

using namespace link_tests;

namespace {

constexpr const char* NOT_CONNECTED = "Not connected to an adapter.";

TEST(WifiAddress, TrimsAndFillsInTheDefaults) {
  struct Case {
    const char* target;
    const char* address;
  } cases[] = {
      {"", "192.168.0.10:35000"},
      {"   \t", "192.168.0.10:35000"},
      {"10.0.0.5", "10.0.0.5:35000"},
      {" 10.0.0.5:23 ", "10.0.0.5:23"},
      {"obd.local", "obd.local:35000"},
      {"[::1]:35000", "[::1]:35000"},
  };
  for (const auto& c : cases) EXPECT_EQ(adapter::wifi_address(c.target), c.address) << c.target;
}

TEST(WifiAddress, SplitsHostAndPort) {
  auto v4 = adapter::split_host_port("127.0.0.1:35000");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->host, "127.0.0.1");
  EXPECT_EQ(v4->port, "35000");
  auto v6 = adapter::split_host_port("[::1]:23");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->port, "23");
  for (const char* bad : {"127.0.0.1:", "127.0.0.1:port", "127.0.0.1:65536", "[::1]", "[::1]35000"}) {
    EXPECT_FALSE(adapter::split_host_port(bad)) << bad;
  }
}

TEST(WifiOpen, RefusesAnAddressThatIsNotValid) {
  for (const char* target : {"127.0.0.1:port", "127.0.0.1:70000", ":35000", "[::1"}) {
    Adapter state;
    auto opened = adapter_open_blocking(state, "wifi", target, std::nullopt);
    ASSERT_FALSE(opened.ok()) << target;
    EXPECT_EQ(opened.error(), "That WiFi adapter address isn't valid.") << target;
  }
}

TEST(WifiOpen, ReportsAnAdapterThatCannotBeReached) {
  // A loopback port that nothing listens on.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), len), 0);
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);

  Adapter state;
  auto opened =
      adapter_open_blocking(state, "wifi", "127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), std::nullopt);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(),
            "Couldn't reach the WiFi adapter. Join its WiFi network first (often called OBDII or WiFi_OBDII).");
}

TEST(WifiOpen, SetsNoDelayAndTheFiftyMillisecondReadTimeOut) {
  FakeElm327 fake;
  auto link = adapter::connect_wifi(fake.tcp());
  ASSERT_TRUE(link.ok()) << link.error();
  int fd = link.value().fd.get();
  int nodelay = 0;
  socklen_t len = sizeof nodelay;
  ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
  EXPECT_EQ(nodelay, 1);
  timeval tv{};
  len = sizeof tv;
  ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
  auto ms = tv.tv_sec * 1000 + tv.tv_usec / 1000;  // the kernel rounds up to its clock tick
  EXPECT_GE(ms, 50);
  EXPECT_LE(ms, 60);
}

TEST(WifiOpen, RefusesSomethingThatIsNotAnAdapter) {
  FakeElm327 fake({"--ati", "HELLO"});
  Adapter state;
  auto opened = adapter_open_blocking(state, "wifi", fake.tcp(), std::nullopt);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "Something answered at that address, but it isn't an OBD adapter.");
  EXPECT_EQ(adapter_send_blocking(state, "0100", milliseconds(200)).error(), NOT_CONNECTED);
}

TEST(WifiOpen, ReportsASilentAdapter) {
  FakeElm327 fake({"--silent", "ATI"});
  Adapter state;
  auto opened = adapter_open_blocking(state, "wifi", fake.tcp(), std::nullopt);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "No reply from the adapter.");
}

TEST(WifiOpen, KindInAnotherLetterCaseIsAPortName) {
  FakeElm327 fake;
  for (const char* kind : {"WIFI", "WiFi", "wifi "}) {
    Adapter state;
    auto opened = adapter_open_blocking(state, kind, fake.tcp(), std::nullopt);
    ASSERT_FALSE(opened.ok()) << kind;
    EXPECT_EQ(opened.error(), "That adapter has been unplugged.") << kind;
  }
  EXPECT_TRUE(fake.wire().empty()) << "nothing reached the fake adapter";
}

TEST(WifiSend, ClosedSocketThenNotConnected) {
  FakeElm327 fake({"--close-on", "0100"});
  Adapter state;
  ASSERT_TRUE(adapter_open_blocking(state, "wifi", fake.tcp(), std::nullopt).ok());
  auto reply = adapter_send_blocking(state, "0100", milliseconds(2000));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "The adapter closed the connection.");
  EXPECT_EQ(adapter_send_blocking(state, "ATI", milliseconds(2000)).error(), NOT_CONNECTED);
}

// A connection that the adapter resets (it lost power or restarted) is as gone as one it closed:
// the exchange fails with the same sentence and the link is dropped, whether the reset comes
// while the reply is awaited or between two commands.
TEST(WifiSend, AResetConnectionIsAClosedOneThenNotConnected) {
  struct Case {
    const char* name;
    bool while_waiting;  // else between commands
  } cases[] = {{"while the reply is awaited", true}, {"between commands", false}};
  for (const auto& c : cases) {
    FakeElm327 fake({"--delay", "0100=1500"});
    Adapter state;
    ASSERT_TRUE(adapter_open_blocking(state, "wifi", fake.tcp(), std::nullopt).ok()) << c.name;
    std::thread resetter;
    if (c.while_waiting) {
      resetter = std::thread([&] {
        std::this_thread::sleep_for(milliseconds(200));
        fake.control("reset");
      });
    } else {
      fake.control("reset");
      std::this_thread::sleep_for(milliseconds(100));
    }
    auto reply = adapter_send_blocking(state, "0100", milliseconds(3000));
    if (resetter.joinable()) resetter.join();
    ASSERT_FALSE(reply.ok()) << c.name;
    EXPECT_EQ(reply.error(), "The adapter closed the connection.") << c.name;
    EXPECT_EQ(adapter_send_blocking(state, "ATI", milliseconds(500)).error(), NOT_CONNECTED) << c.name;
  }
}

// A loopback peer that accepts one connection and resets it: SO_LINGER {1, 0}, then close.
class ResettingPeer {
 public:
  ResettingPeer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener_, 1) != 0) {
      throw std::runtime_error(std::strerror(errno));
    }
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    address_ = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  }
  ResettingPeer(const ResettingPeer&) = delete;
  ResettingPeer& operator=(const ResettingPeer&) = delete;
  ~ResettingPeer() { close(listener_); }

  const std::string& address() const { return address_; }

  void accept_and_reset() {
    int peer = accept(listener_, nullptr, nullptr);
    if (peer < 0) throw std::runtime_error(std::strerror(errno));
    linger now{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close(peer);
  }

 private:
  int listener_ = -1;
  std::string address_;
};

// One read (retried while it only times out) until it gives bytes or fails.
adapter::LinkResult<std::size_t> read_until_something(adapter::Tcp& link) {
  std::array<std::uint8_t, 64> buffer;
  for (int i = 0; i < 40; ++i) {
    auto got = adapter::tcp_read(link, buffer);
    if (!got || got.value() != 0) return got;
  }
  return std::size_t{0};
}

TEST(WifiLink, AReadOrAWriteThatMeetsAResetReportsTheClosedConnection) {
  struct Case {
    const char* name;
    bool read_first;  // the read reports the reset; the write then meets a socket already shut
    bool write;
  } cases[] = {
      {"read", true, false},
      {"write", false, true},
      {"write after the read reported the reset", true, true},
  };
  for (const auto& c : cases) {
    ResettingPeer peer;
    auto link = adapter::connect_wifi(peer.address());
    ASSERT_TRUE(link.ok()) << c.name << ": " << link.error();
    peer.accept_and_reset();
    std::this_thread::sleep_for(milliseconds(20));
    if (c.read_first) {
      auto got = read_until_something(link.value());
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().kind, adapter::LinkErrorKind::ConnectionAborted) << c.name;
      EXPECT_EQ(got.error().text, "The adapter closed the connection.") << c.name;
    }
    if (c.write) {
      auto written = adapter::tcp_write(link.value(), "0100\r", Clock::now() + milliseconds(500));
      ASSERT_FALSE(written.ok()) << c.name;
      EXPECT_EQ(written.error().kind, adapter::LinkErrorKind::ConnectionAborted) << c.name;
      EXPECT_EQ(written.error().text, "The adapter closed the connection.") << c.name;
    }
  }
}

// Failures that cannot be made on loopback: the kernel giving up on the connection, or losing
// the route to the adapter, ends it as surely as a reset; other failures keep the system's text.
TEST(WifiLink, SocketFailuresThatEndTheConnectionAreTheClosedConnection) {
  for (int err : {ECONNRESET, ECONNABORTED, EPIPE, ENOTCONN, ESHUTDOWN, ETIMEDOUT, EHOSTUNREACH, ENETDOWN}) {
    auto e = adapter::tcp_failure(err);
    EXPECT_EQ(e.kind, adapter::LinkErrorKind::ConnectionAborted) << err;
    EXPECT_EQ(e.text, "The adapter closed the connection.") << err;
  }
  for (int err : {EBADF, ENOMEM, EFAULT}) {
    auto e = adapter::tcp_failure(err);
    EXPECT_EQ(e.kind, adapter::LinkErrorKind::Other) << err;
    EXPECT_EQ(e.text, std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")") << err;
  }
}

// After a reply that ended at its prompt nothing more is due: the next command is written at
// once, so it reaches the adapter before a stray byte sent 45 ms after that prompt (waiting
// for 50 ms of silence would have read and dropped the stray byte first).
TEST(WifiSend, AfterAReplyThatEndedAtItsPromptTheNextCommandGoesOutAtOnce) {
  FakeElm327 fake({"--after-prompt", "~", "--after-prompt-delay", "45"});
  Adapter state;
  ASSERT_TRUE(adapter_open_blocking(state, "wifi", fake.tcp(), std::nullopt).ok());
  std::this_thread::sleep_for(milliseconds(150));  // the open's own stray bytes arrive
  fake.control("clear");
  auto first = adapter_send_blocking(state, "0100", milliseconds(2000));
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), "0100\r41 00 BE 3F A8 13\r\r>");
  auto next = adapter_send_blocking(state, "ATI", milliseconds(2000));
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next.value(), "ATI\rELM327 v1.5\r\r>");
  std::this_thread::sleep_for(milliseconds(150));
  EXPECT_EQ(transcript(fake), "0100\r0100\r41 00 BE 3F A8 13\r\r>ATI\rATI\rELM327 v1.5\r\r>~~");
  // The stray bytes already waiting are still dropped before the next command.
  auto third = adapter_send_blocking(state, "0100", milliseconds(2000));
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_EQ(third.value(), "0100\r41 00 BE 3F A8 13\r\r>");
}

TEST(WifiSend, AnAdapterThatNeverFallsSilentCannotHoldTheLinkForEver) {
  FakeElm327 fake({"--chatter"});
  Adapter state;
  auto opened = adapter_open_blocking(state, "wifi", fake.tcp(), std::nullopt);
  ASSERT_TRUE(opened.ok()) << opened.error();
  milliseconds took;
  auto reply = timed(took, [&] { return adapter_send_blocking(state, "0100", milliseconds(100)); });
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_NE(reply.value().find("NOISE"), std::string::npos);
  EXPECT_LT(took.count(), 3000) << "the stale-input drop is bounded";
}

// An adapter that stops reading: its receive buffer and the link's send buffer fill up while
// its prompts keep every exchange short, until a write cannot finish. That write ends within
// the exchange's deadline and drops the link.
TEST(WifiSend, AnAdapterThatStopsReadingFailsTheWriteWithinTheDeadline) {
  FakeElm327 fake({"--deaf-after", "ATI"});
  Adapter state;
  auto opened = adapter_open_blocking(state, "wifi", fake.tcp(), std::nullopt);
  ASSERT_TRUE(opened.ok()) << opened.error();

  const std::string command(64, 'A');
  vex::Outcome<std::string> reply = std::string();
  milliseconds took{0};
  int sends = 0;
  while (reply.ok() && sends < 5000) {
    reply = timed(took, [&] { return adapter_send_blocking(state, command, milliseconds(1000)); });
    ++sends;
  }
  ASSERT_FALSE(reply.ok()) << "still writing after " << sends << " commands";
  EXPECT_EQ(reply.error(), "The adapter stopped taking commands, so the connection was closed.");
  EXPECT_GE(took.count(), 1000) << "the write waited for its deadline";
  EXPECT_LT(took.count(), 1000 + 1500) << "the write is bounded by the exchange's deadline";
  EXPECT_EQ(adapter_send_blocking(state, "ATI", milliseconds(500)).error(), NOT_CONNECTED);
}

}  // namespace
