// Serial links on the fake adapter's pty: the rate probe, the port settings, open failures and
// an adapter unplugged while the link is open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "adapter/port_holders.h"
#include "adapter/serial_port.h"
#include "adapter/terminal_guard.h"
#include "held_fuse_file.h"
#include "link_test_support.h"

using namespace link_tests;

namespace {

constexpr const char* UNPLUGGED = "That adapter has been unplugged.";
constexpr const char* IN_USE = "Another program is using the adapter. Close it and try again.";
const std::string DIDNT_ANSWER =
    "The adapter didn't answer. Check it's plugged into the car's OBD socket and the ignition is on. (";

// The rates at which the fake received each ATI.
std::vector<unsigned> ati_rates(FakeElm327& fake) {
  std::vector<unsigned> rates;
  for (const auto& e : fake.wire()) {
    if (e[0] == "rx" && e[2] == "ATI\r") rates.push_back(e[3]);
  }
  return rates;
}

// Opens (O) and closes (C) of a file, as inotify reports them, in order.
class OpenCloseWatch {
 public:
  explicit OpenCloseWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK)) {
    inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE);
  }
  ~OpenCloseWatch() { close(fd_); }
  std::string events() {
    std::string seen;
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        if (e->mask & IN_OPEN) seen += 'O';
        if (e->mask & IN_CLOSE) seen += 'C';
        p += sizeof(inotify_event) + e->len;
      }
    }
    return seen;
  }

 private:
  int fd_;
};

TEST(SerialOpen, FindsTheAdapterOnTheThirdRateReopeningThePortInBetween) {
  FakeElm327 fake({"--baud", "9600"});
  OpenCloseWatch watch(fake.pty());
  Adapter state;
  auto opened = adapter_open_blocking(state, "serial", fake.pty(), std::nullopt);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(adapter::to_json(opened.value()).dump(), R"({"baud":9600,"ident":"ELM327 v1.5"})");
  EXPECT_EQ(ati_rates(fake), (std::vector<unsigned>{38400, 115200, 9600}));
  EXPECT_EQ(watch.events(), "OCOCO");
  auto reply = adapter_send_blocking(state, "0100", milliseconds(2000));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), "0100\r41 00 BE 3F A8 13\r\r>");
}

TEST(SerialOpen, GivenRateIsTheOnlyOneTried) {
  FakeElm327 fake({"--baud", "9600"});
  Adapter state;
  auto opened = adapter_open_blocking(state, "serial", fake.pty(), 115200);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), DIDNT_ANSWER + "No reply from the adapter.)");
  EXPECT_EQ(ati_rates(fake), (std::vector<unsigned>{115200}));
}

TEST(SerialOpen, OpensAtARateOutsideTheStandardList) {
  FakeElm327 fake({"--baud", "10400"});
  Adapter state;
  auto opened = adapter_open_blocking(state, "serial", fake.pty(), 10400);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened.value().baud, 10400u);
}

TEST(SerialOpen, NamesAnUnexpectedReplyInTheFinalSentence) {
  FakeElm327 fake({"--no-echo", "--ati", "?"});
  Adapter state;
  auto opened = adapter_open_blocking(state, "serial", fake.pty(), 38400);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), DIDNT_ANSWER + "Unexpected reply: ?\r\r>)");
}

TEST(SerialOpen, SetsRaw8N1WithoutFlowControlForExclusiveUse) {
  FakeElm327 fake;
  auto port = adapter::open_serial_port(fake.pty(), 115200);
  ASSERT_TRUE(port.ok()) << port.error();
  int other = open(fake.pty().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (other < 0) {
    EXPECT_EQ(errno, EBUSY) << "a second open is refused while the port is held";
    return;
  }
  int exclusive = 0;  // privileged users may open it anyway; the flag still shows
  EXPECT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  termios tio{};
  ASSERT_EQ(tcgetattr(other, &tio), 0);
  close(other);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST(SerialOpen, RefusesMissingPortsAndAnythingThatIsNotADevice) {
  char file[] = "/tmp/vexmora-not-a-port-XXXXXX";
  int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "keep", 4), 4);
  close(fd);
  const std::vector<std::string> targets{"/dev/vexmora-no-such-port", "COM3", "WIFI", "", file, "/tmp",
                                         std::string("/dev/null\0x", 11)};
  for (const auto& target : targets) {
    Adapter state;
    milliseconds took;
    auto opened = timed(took, [&] { return adapter_open_blocking(state, "serial", target, std::nullopt); });
    ASSERT_FALSE(opened.ok()) << target;
    EXPECT_EQ(opened.error(), UNPLUGGED) << target;
    EXPECT_LT(took.count(), 1000) << "no rate is tried after an open failure";
  }
  struct stat st {};
  stat(file, &st);
  EXPECT_EQ(st.st_size, 4);
  unlink(file);
}

TEST(SerialOpen, ReportsADeviceThatIsNotASerialPort) {
  Adapter state;
  auto opened = adapter_open_blocking(state, "serial", "/dev/null", std::nullopt);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "Couldn't open the adapter: Inappropriate ioctl for device");
}

TEST(SerialOpen, MapsSystemErrorsToSentences) {
  struct Case {
    int err;
    const char* text;
  } cases[] = {
      {ENOENT, UNPLUGGED},
      {ENODEV, UNPLUGGED},
      {ENXIO, UNPLUGGED},
      {EBUSY, IN_USE},
      {EACCES, "Couldn't open the adapter: Permission denied"},
      {EIO, "Couldn't open the adapter: Input/output error"},
  };
  for (const auto& c : cases) EXPECT_EQ(adapter::serial_open_failure_text(c.err), c.text) << c.err;
}

TEST(SerialSend, UnpluggedAdapterEndsTheExchangeAtOnceAndDropsTheLink) {
  // Hung up while idle (the write fails) and while the reply is awaited (the read sees it).
  for (bool during_reply : {false, true}) {
    FakeElm327 fake(during_reply ? std::vector<std::string>{"--close-on", "0100"} : std::vector<std::string>{});
    Adapter state;
    ASSERT_TRUE(adapter_open_blocking(state, "serial", fake.pty(), 38400).ok());
    if (!during_reply) fake.control("hangup");
    milliseconds took;
    auto reply = timed(took, [&] { return adapter_send_blocking(state, "0100", milliseconds(4000)); });
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), UNPLUGGED);
    EXPECT_LT(took.count(), 2000) << "no waiting out the time-out on a dead port";
    EXPECT_EQ(adapter_send_blocking(state, "0100", milliseconds(500)).error(), "Not connected to an adapter.");
    EXPECT_EQ(adapter_open_blocking(state, "serial", fake.pty(), 38400).error(), UNPLUGGED);
  }
}

// A port whose other end never takes what is written (a pty nobody reads): once its buffers
// are full the write fails within the deadline instead of waiting for ever.
TEST(SerialSend, AStalledWriteFailsWithinTheDeadline) {
  int master = -1;
  char name[128];
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  auto port = adapter::open_serial_port(name, 38400);
  ASSERT_TRUE(port.ok()) << port.error();
  adapter::AdapterLink link = std::move(port).value();

  const std::string command(64, 'A');
  adapter::LinkResult<std::size_t> written = std::size_t{0};
  int writes = 0;
  milliseconds took{0};
  while (written.ok() && writes < 100000) {
    written = timed(took, [&] {
      return adapter::write_adapter(link, command, Clock::now() + milliseconds(300));
    });
    ++writes;
  }
  close(master);
  ASSERT_FALSE(written.ok()) << "still writing after " << writes << " writes";
  EXPECT_EQ(written.error().text, "The adapter stopped taking commands, so the connection was closed.");
  EXPECT_EQ(written.error().kind, adapter::LinkErrorKind::Other) << "the link is dropped";
  EXPECT_LT(took.count(), 300 + 1000);
}

// A child process that runs `take` (it opens something and says whether that worked) and then
// holds what it took until released or dropped.
class ChildHolder {
 public:
  ChildHolder(const std::function<bool()>& take, const std::string& failure) {
    int ready[2], hold[2];
    if (pipe(ready) != 0 || pipe(hold) != 0) throw std::runtime_error("pipe");
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(hold[1]);
      char byte = take() ? 'y' : 'n';
      (void)!write(ready[1], &byte, 1);
      (void)!read(hold[0], &byte, 1);  // until released
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    hold_ = hold[1];
    char byte = 0;
    const bool taken = read(ready[0], &byte, 1) == 1 && byte == 'y';
    close(ready[0]);
    if (!taken) {
      release();
      throw std::runtime_error(failure);
    }
  }
  ChildHolder(const ChildHolder&) = delete;
  ChildHolder& operator=(const ChildHolder&) = delete;
  ~ChildHolder() { release(); }
  void release() {
    if (child_ < 0) return;
    close(hold_);
    waitpid(child_, nullptr, 0);
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
  int hold_ = -1;
};

// A pty that a child session holds as its controlling terminal, as a shell holds its own.
class SessionTerminal {
 public:
  SessionTerminal() {
    if (openpty(&master_, &slave_, name_, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    holder_ = std::make_unique<ChildHolder>(
        [this] {
          setsid();
          return open(name_, O_RDWR) >= 0;  // no O_NOCTTY: it becomes the session's terminal
        },
        "no session terminal");
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~SessionTerminal() {
    holder_.reset();
    close(slave_);
    close(master_);
  }
  const char* name() const { return name_; }
  termios settings() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  // What was written to the terminal (read from its master side).
  std::string written() const {
    std::string all;
    char buf[256];
    ssize_t n;
    while ((n = read(master_, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
    return all;
  }

 private:
  int master_ = -1, slave_ = -1;
  char name_[128] = {};
  std::unique_ptr<ChildHolder> holder_;
};

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(SerialOpen, RefusesASessionsTerminalWithoutTouchingIt) {
  SessionTerminal terminal;
  const termios before = terminal.settings();
  Adapter state;
  auto opened = adapter_open_blocking(state, "serial", terminal.name(), std::nullopt);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "That port is a terminal in use, not an adapter.");
  EXPECT_TRUE(same_settings(terminal.settings(), before)) << "its settings changed";
  EXPECT_EQ(terminal.written(), "") << "something was typed into it";
}

// What the open tells by device number alone: the system's own terminals, which are refused, and
// Bluetooth serial links (rfcomm), whose holders are not looked for: the program that binds one
// holds it open to keep the link up, so only its lock and exclusive mode keep other programs off.
TEST(SerialOpen, KnowsPortKindsByDeviceNumber) {
  struct Case {
    unsigned major, minor;
    bool system, holders_looked_for;
  };
  const Case cases[] = {
      {5, 0, true, true},      // /dev/tty
      {5, 1, true, true},      // /dev/console
      {4, 0, true, true},      // /dev/tty0
      {4, 63, true, true},     // /dev/tty63
      {4, 64, false, true},    // /dev/ttyS0
      {5, 2, false, true},     // /dev/ptmx
      {136, 3, false, true},   // /dev/pts/3
      {188, 0, false, true},   // /dev/ttyUSB0
      {166, 0, false, true},   // /dev/ttyACM0
      {216, 0, false, false},  // /dev/rfcomm0
      {216, 7, false, false},  // /dev/rfcomm7
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
    EXPECT_EQ(adapter::is_system_terminal(c.major, c.minor), c.system);
    EXPECT_EQ(adapter::holders_are_looked_for(makedev(c.major, c.minor)), c.holders_looked_for);
  }
}

// The kernel's list of tty drivers: a device that one of them serves is a terminal. A list that
// cannot be read (missing, a folder, a file that fails on read) makes every device count as one.
TEST(SerialOpen, KnowsTerminalDevicesFromTheDriverList) {
  char pattern[] = "/tmp/vexmora-drivers-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string list = dir + "/drivers";
  {
    std::FILE* file = std::fopen(list.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
               "serial               /dev/ttyS       4 64-111 serial\n"
               "usbserial            /dev/ttyUSB   188 0-511 serial\n",
               file);
    std::fclose(file);
  }
  ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/proc/self/mem", (dir + "/fails-on-read").c_str()), 0);
  struct Case {
    std::string list;
    dev_t device;
    bool terminal;
  };
  const Case cases[] = {
      {list, makedev(4, 64), true},
      {list, makedev(188, 511), true},
      {list, makedev(5, 0), true},
      {list, makedev(188, 512), false},  // past the range
      {list, makedev(1, 3), false},      // /dev/null
      {dir + "/missing", makedev(1, 3), true},
      {dir + "/folder", makedev(1, 3), true},
      {dir + "/fails-on-read", makedev(1, 3), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(adapter::is_terminal_device(c.device, c.list), c.terminal)
        << c.list << " " << major(c.device) << ":" << minor(c.device);
  }
  std::filesystem::remove_all(dir);
}

// Another program that has a port open (without making it its terminal) until released.
class PortHolder : public ChildHolder {
 public:
  explicit PortHolder(const std::string& path)
      : ChildHolder([&path] { return open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0; },
                    "the holder could not open " + path) {}
};

// A link in /tmp to `target`, removed when dropped.
class Link {
 public:
  explicit Link(const std::string& target) : path_("/tmp/vexmora-port-link-" + std::to_string(getpid())) {
    unlink(path_.c_str());
    if (symlink(target.c_str(), path_.c_str()) != 0) throw std::runtime_error("symlink");
  }
  ~Link() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The fake's port held by another process, by its own name or through a link (the device
// decides, not the path): refused at once, with nothing written and its settings as they were;
// once the other program lets go, it opens.
TEST(SerialOpen, RefusesAPortAnotherProgramHoldsUntilItIsReleased) {
  for (bool holder_uses_link : {false, true}) {
    for (bool loader_uses_link : {false, true}) {
      SCOPED_TRACE(std::string("holder by ") + (holder_uses_link ? "link" : "name") + ", loader by " +
                   (loader_uses_link ? "link" : "name"));
      FakeElm327 fake;
      Link link(fake.pty());
      const auto settings = fake.control("termios");
      PortHolder holder(holder_uses_link ? link.path() : fake.pty());
      const std::string target = loader_uses_link ? link.path() : fake.pty();
      Adapter state;
      milliseconds took;
      auto opened = timed(took, [&] { return adapter_open_blocking(state, "serial", target, std::nullopt); });
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(opened.error(), IN_USE);
      EXPECT_LT(took.count(), 1000) << "no rate is tried after the refusal";
      EXPECT_EQ(fake.received(), "") << "something was written to the port";
      EXPECT_EQ(fake.control("termios"), settings) << "its settings changed";

      holder.release();
      auto reopened = adapter_open_blocking(state, "serial", target, 38400);
      ASSERT_TRUE(reopened.ok()) << reopened.error();
      EXPECT_EQ(reopened.value().ident, "ELM327 v1.5");
    }
  }
}

// A pty whose creator keeps both of its sides open, as adapter emulators do: the creator is the
// port's other end, so the port opens. A program that holds the port besides it is refused, also
// one that is itself the other end of a pty of its own.
TEST(SerialOpen, APtysCreatorIsItsOtherEndNotAnotherProgram) {
  struct Case {
    const char* also_held_by;
    bool held, with_a_pty_of_its_own;
  };
  const Case cases[] = {{"nobody else", false, false},
                        {"a program", true, false},
                        {"the creator of another pty", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("also held by ") + c.also_held_by);
    FakeElm327 fake({"--keep-port-open"});
    const std::string port = fake.pty();
    std::unique_ptr<ChildHolder> holder;
    if (c.held) {
      holder = std::make_unique<ChildHolder>(
          [&port, own_pty = c.with_a_pty_of_its_own] {
            int master = -1, slave = -1;
            if (own_pty && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
            return open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0;
          },
          "the other holder could not open " + port);
    }
    Adapter state;
    auto opened = adapter_open_blocking(state, "serial", port, 38400);
    if (!c.held) {
      ASSERT_TRUE(opened.ok()) << opened.error();
      EXPECT_EQ(opened.value().ident, "ELM327 v1.5");
    } else {
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(opened.error(), IN_USE);
      EXPECT_EQ(fake.received(), "") << "something was written to the port";
    }
  }
}

// A file held open on a file system that has stopped answering (a network share out of reach)
// does not hold up opening a free port: looking for the port's holders asks that file system
// nothing.
TEST(SerialOpen, AnswersWhileAnotherProcessHoldsAFileOnAFileSystemThatStoppedAnswering) {
  HeldFuseFile held;  // before the fake, so that its processes hold none of the fake's pipes
  if (!held.why_not().empty()) GTEST_SKIP() << held.why_not();
  FakeElm327 fake;
  Adapter state;
  auto opening =
      std::async(std::launch::async, [&] { return adapter_open_blocking(state, "serial", fake.pty(), 38400); });
  // The bound only tells a hang from an answer.
  const bool answered = opening.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  held.release();  // a call stuck on the file system fails now, so the open can end
  auto opened = opening.get();
  EXPECT_TRUE(answered) << "no answer while the file system did not answer";
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened.value().ident, "ELM327 v1.5");
}

// A program that locks the port the way serial programs do (flock) keeps it, even where its open
// file cannot be seen: here the lock is taken through another descriptor of this same process.
TEST(SerialOpen, RefusesAPortWhoseLockIsTaken) {
  FakeElm327 fake;
  int locker = open(fake.pty().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(locker, 0);
  ASSERT_EQ(flock(locker, LOCK_EX | LOCK_NB), 0);
  const auto settings = fake.control("termios");
  Adapter state;
  auto opened = adapter_open_blocking(state, "serial", fake.pty(), 38400);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), IN_USE);
  EXPECT_EQ(fake.received(), "");
  EXPECT_EQ(fake.control("termios"), settings);

  close(locker);
  auto reopened = adapter_open_blocking(state, "serial", fake.pty(), 38400);
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  // The link holds the lock in turn.
  int other = open(fake.pty().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (other >= 0) {  // privileged users get past TIOCEXCL
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(other);
  }
}

// The fake's pty, which no session controls, opens; closing the link puts its settings back.
TEST(SerialOpen, ClosingPutsBackTheSettingsFoundAtOpen) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios before{};
  tcgetattr(slave, &before);
  ASSERT_TRUE(before.c_lflag & ICANON) << "a new pty starts in canonical mode";
  {
    auto port = adapter::open_serial_port(name, 38400);
    ASSERT_TRUE(port.ok()) << port.error();
    termios opened{};
    tcgetattr(slave, &opened);
    EXPECT_FALSE(opened.c_lflag & (ICANON | ECHO)) << "raw while the link is open";
  }
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_TRUE(same_settings(after, before)) << "settings not put back";
  close(slave);
  close(master);
}

}  // namespace
