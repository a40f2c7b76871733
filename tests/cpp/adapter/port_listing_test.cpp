// The serial-port listing: read from a sysfs-like tree (USB converters, a Bluetooth rfcomm link,
// classic on-board ports with and without a UART, attributes that fail on read), and opening no
// device node while it runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "adapter/port_listing.h"
#include "adapter/port_ranking.h"

namespace fs = std::filesystem;
using adapter::EnumeratedPort;
using adapter::PortType;
using std::nullopt;

namespace {

// A folder laid out like /sys: device folders under devices/, and class/tty/<name> linking to
// each tty's folder the way the kernel links them.
class SysfsTree {
 public:
  SysfsTree() {
    char pattern[] = "/tmp/vexmora-sysfs-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "class" / "tty");
  }
  ~SysfsTree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

  // Files with their texts in the folder `folder`.
  void attributes(const std::string& folder, const std::map<std::string, std::string>& files) {
    fs::create_directories(root_ / folder);
    for (const auto& [name, text] : files) std::ofstream(root_ / folder / name) << text;
  }

  // A tty whose folder is `folder`/tty/`name`, with a "device" link to `folder` unless the tty
  // is virtual (`folder` under devices/virtual, where the tty folder is `folder` itself).
  void tty(const std::string& name, const std::string& folder, const std::map<std::string, std::string>& files = {}) {
    const bool is_virtual = folder.rfind("devices/virtual", 0) == 0;
    const std::string tty_folder = is_virtual ? folder + "/" + name : folder + "/tty/" + name;
    attributes(tty_folder, files);
    std::ofstream(root_ / tty_folder / "dev") << "4:64\n";
    if (!is_virtual) {
      fs::create_directory_symlink("../../../" + fs::path(folder).filename().string(), root_ / tty_folder / "device");
    }
    fs::create_directory_symlink("../../" + tty_folder, root_ / "class" / "tty" / name);
  }

 private:
  fs::path root_;
};

constexpr const char* USB_HOST = "devices/pci0000:00/0000:00:14.0/usb1";

// The machine of the tests below.
void build_machine(SysfsTree& sys) {
  // A CH340 converter: the tty sits below the USB serial port device, below the interface.
  sys.attributes(std::string(USB_HOST) + "/1-2",
                 {{"busnum", "1\n"}, {"devnum", "3\n"}, {"idVendor", "1a86\n"}, {"idProduct", "7523\n"},
                  {"product", "USB2.0-Serial\n"}});
  sys.tty("ttyUSB0", std::string(USB_HOST) + "/1-2/1-2:1.0/ttyUSB0");
  // An ACM modem: the tty sits directly on the interface; both texts, kept as they are.
  sys.attributes(std::string(USB_HOST) + "/1-3",
                 {{"busnum", "1\n"}, {"devnum", "4\n"}, {"idVendor", "2341\n"}, {"idProduct", "0043\n"},
                  {"manufacturer", "Arduino (www.arduino.cc)\n"}, {"product", "Uno R3 \n"}});
  sys.tty("ttyACM0", std::string(USB_HOST) + "/1-3/1-3:1.0");
  // A bound Bluetooth serial link.
  sys.tty("rfcomm0", "devices/virtual/tty", {{"address", "00:11:22:33:44:55\n"}, {"channel", "1\n"}});
  // Classic on-board ports: one with a 16550A, two the driver registered without hardware (the
  // layouts of newer and older kernels), one whose type cannot be read, one found by firmware.
  sys.tty("ttyS0", "devices/platform/serial8250/serial8250:0/serial8250:0.0", {{"type", "4\n"}});
  sys.tty("ttyS1", "devices/platform/serial8250/serial8250:0/serial8250:0.1", {{"type", "0\n"}});
  sys.tty("ttyS2", "devices/platform/serial8250", {{"type", "0\n"}});
  sys.tty("ttyS3", "devices/platform/serial8250/serial8250:0/serial8250:0.3");
  sys.tty("ttyS4", "devices/pnp0/00:01/00:01:0/00:01:0.0", {{"type", "4\n"}});
  // Consoles and the pty multiplexer: virtual, never listed.
  for (const char* name : {"tty0", "console", "ptmx"}) sys.tty(name, "devices/virtual/tty");
}

std::string describe(const EnumeratedPort& p) {
  std::string out = p.name + " type " + std::to_string(static_cast<int>(p.type)) + " vendor " +
                    std::to_string(p.usb_vendor);
  out += " maker " + (p.manufacturer ? "[" + *p.manufacturer + "]" : std::string("none"));
  out += " product " + (p.product ? "[" + *p.product + "]" : std::string("none"));
  return out;
}

// The ports' descriptions, in no order.
template <class Ports>
std::multiset<std::string> described(const Ports& ports) {
  std::multiset<std::string> texts;
  for (const auto& p : ports) texts.insert(describe(p));
  return texts;
}

}  // namespace

TEST(PortListing, ReadsPortsKindsAndUsbDetailsFromTheSystemTree) {
  SysfsTree sys;
  build_machine(sys);
  auto ports = adapter::enumerate_ports(sys.root());
  ASSERT_TRUE(ports.has_value());

  const EnumeratedPort expected[] = {
      {"/dev/ttyUSB0", PortType::Usb, 0x1A86, nullopt, "USB2.0-Serial"},
      {"/dev/ttyACM0", PortType::Usb, 0x2341, "Arduino (www.arduino.cc)", "Uno R3 "},
      {"/dev/ttyS0", PortType::Unknown, 0, nullopt, nullopt},
      {"/dev/ttyS4", PortType::Unknown, 0, nullopt, nullopt},
      {"/dev/rfcomm0", PortType::Bluetooth, 0, nullopt, nullopt},
  };
  EXPECT_EQ(described(*ports), described(expected));
  // The bound rfcomm links come after the ports with a device behind them.
  ASSERT_FALSE(ports->empty());
  EXPECT_EQ(ports->back().name, "/dev/rfcomm0");
}

TEST(PortListing, RanksTheTreesPortsForTheConnectPage) {
  SysfsTree sys;
  build_machine(sys);
  auto ports = adapter::enumerate_ports(sys.root());
  ASSERT_TRUE(ports.has_value());
  auto ranked = adapter::rank_ports(*ports);
  ASSERT_EQ(ranked.size(), 5u) << adapter::to_json(ranked).dump();
  EXPECT_EQ(adapter::to_json(ranked.front()).dump(),
            R"({"name":"/dev/ttyUSB0","label":"USB2.0-Serial","kind":"usb","likely":true})");
  EXPECT_EQ(adapter::to_json(ranked.back()).dump(),
            R"({"name":"/dev/rfcomm0","label":"Bluetooth","kind":"bluetooth","likely":false})");
  std::map<std::string, std::string> middle;
  for (std::size_t i = 1; i + 1 < ranked.size(); ++i) middle[ranked[i].name] = adapter::to_json(ranked[i]).dump();
  EXPECT_EQ(middle, (std::map<std::string, std::string>{
                        {"/dev/ttyACM0", R"({"name":"/dev/ttyACM0","label":"Arduino (www.arduino.cc) Uno R3 ",)"
                                         R"("kind":"usb","likely":false})"},
                        {"/dev/ttyS0", R"({"name":"/dev/ttyS0","label":"Serial port","kind":"serial","likely":false})"},
                        {"/dev/ttyS4", R"({"name":"/dev/ttyS4","label":"Serial port","kind":"serial","likely":false})"},
                    }));
}

// Attributes that open but fail on read, as those of a device unplugged during the listing do
// (ENODEV): a folder in the file's place (EISDIR) or a link to a file whose read gives EIO. The
// listing goes on: such an attribute counts as missing.
TEST(PortListing, AnAttributeThatFailsOnReadCountsAsMissing) {
  SysfsTree sys;
  build_machine(sys);
  const auto unreadable = [&](const std::string& file, bool as_folder) {
    const fs::path path = sys.root() / file;
    fs::remove(path);
    if (as_folder) fs::create_directory(path);
    else fs::create_symlink("/proc/self/mem", path);
  };
  // The converter's product and the modem's manufacturer: listed without those texts.
  unreadable(std::string(USB_HOST) + "/1-2/product", true);
  unreadable(std::string(USB_HOST) + "/1-3/manufacturer", false);
  // A converter whose vendor id cannot be read: no USB device is found above it.
  sys.attributes(std::string(USB_HOST) + "/1-4", {{"busnum", "1\n"}, {"devnum", "5\n"}, {"idProduct", "6001\n"}});
  unreadable(std::string(USB_HOST) + "/1-4/idVendor", false);
  sys.tty("ttyUSB1", std::string(USB_HOST) + "/1-4/1-4:1.0/ttyUSB1");
  // Classic ports whose type cannot be read: left out, as one without a type is.
  const std::pair<std::string, bool> classic[] = {{"ttyS5", true}, {"ttyS6", false}};
  for (const auto& [name, as_folder] : classic) {
    const std::string device = "devices/platform/serial8250/serial8250:0/serial8250:0." + name;
    sys.tty(name, device);
    unreadable(device + "/tty/" + name + "/type", as_folder);
  }

  auto ports = adapter::enumerate_ports(sys.root());
  ASSERT_TRUE(ports.has_value());
  const EnumeratedPort expected[] = {
      {"/dev/ttyUSB0", PortType::Usb, 0x1A86, nullopt, nullopt},
      {"/dev/ttyACM0", PortType::Usb, 0x2341, nullopt, "Uno R3 "},
      {"/dev/ttyUSB1", PortType::Usb, 0, nullopt, nullopt},
      {"/dev/ttyS0", PortType::Unknown, 0, nullopt, nullopt},
      {"/dev/ttyS4", PortType::Unknown, 0, nullopt, nullopt},
      {"/dev/rfcomm0", PortType::Bluetooth, 0, nullopt, nullopt},
  };
  EXPECT_EQ(described(*ports), described(expected));
}

TEST(PortListing, NothingWhenTheTreeCannotBeRead) {
  EXPECT_FALSE(adapter::enumerate_ports("/nonexistent-vexmora-sys").has_value());
  SysfsTree empty;
  auto ports = adapter::enumerate_ports(empty.root());
  ASSERT_TRUE(ports.has_value());
  EXPECT_TRUE(ports->empty());
}

// Every serial device node in /dev (and /dev/null, to show that the watch sees opens there) is
// watched while the ports are listed: the system's own list, and a tree whose classic ports carry
// the names of this machine's nodes, so a listing that opened ports to probe them would show.
TEST(PortListing, OpensNoDeviceNode) {
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  std::map<int, std::string> watched;
  std::vector<std::string> classic;
  for (const auto& entry : fs::directory_iterator("/dev")) {
    const std::string name = entry.path().filename().string();
    struct stat st {};
    bool port_node = (name.rfind("tty", 0) == 0 && name != "tty") || name.rfind("rfcomm", 0) == 0;
    if (!port_node || stat(entry.path().c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
    int wd = inotify_add_watch(watch, entry.path().c_str(), IN_OPEN);
    if (wd >= 0) watched[wd] = name;
    if (name.rfind("ttyS", 0) == 0) classic.push_back(name);
  }
  if (watched.empty()) {
    close(watch);
    GTEST_SKIP() << "no serial device node to watch in /dev";
  }
  int null_wd = inotify_add_watch(watch, "/dev/null", IN_OPEN);
  ASSERT_GE(null_wd, 0);

  SysfsTree sys;
  for (std::size_t i = 0; i < classic.size(); ++i) {
    // With a UART, without one, and with a type that cannot be read.
    std::map<std::string, std::string> type;
    if (i % 3 != 2) type["type"] = i % 3 == 0 ? "4\n" : "0\n";
    sys.tty(classic[i], "devices/platform/serial8250/serial8250:0/serial8250:0." + std::to_string(i), type);
  }
  auto from_tree = adapter::enumerate_ports(sys.root());
  ASSERT_TRUE(from_tree.has_value());
  auto listed = adapter::adapter_ports_blocking();

  int control = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(control);
  std::vector<std::string> opened;
  bool control_seen = false;
  alignas(inotify_event) char buf[8192];
  ssize_t n;
  while ((n = read(watch, buf, sizeof buf)) > 0) {
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if (e->wd == null_wd) {
        control_seen = true;
      } else if (e->mask & IN_OPEN) {
        opened.push_back(watched[e->wd]);
      }
      p += sizeof(inotify_event) + e->len;
    }
  }
  close(watch);
  EXPECT_TRUE(control_seen) << "the watch does not see opens of device nodes";
  EXPECT_EQ(opened, std::vector<std::string>{}) << watched.size() << " nodes watched; listed "
                                                << adapter::to_json(listed).dump();
  for (const auto& p : listed) EXPECT_TRUE(p.kind == "usb" || p.kind == "bluetooth" || p.kind == "serial");
}
