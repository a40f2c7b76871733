// Listing the computer's serial ports from what the kernel publishes in sysfs, opening no device.
//
// Each entry of /sys/class/tty links to the tty's device folder. The link's path tells the kind:
// "virtual" for consoles, ptys and rfcomm links, "bluetooth" or "usb" for those buses. A USB
// tty's vendor id and texts are in the USB device folder a few levels above its device.
#include "adapter/port_listing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "adapter/text.h"
#include "util/file_read.h"

namespace adapter {

namespace fs = std::filesystem;

namespace {

// How many folders above a tty's device folder the USB device is looked for.
constexpr int USB_DEVICE_LEVELS = 5;
// The kernel gives a text attribute at most a page; binary ones are not read here.
constexpr std::size_t LONGEST_ATTRIBUTE = 64 * 1024;

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The text of the link from a tty's class entry to its device folder, such as
// "../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0".
std::optional<std::string> device_path(const fs::path& entry) {
  struct stat st {};
  if (lstat(entry.c_str(), &st) != 0) return std::nullopt;
  // Class entries are links; in an old layout they were folders with a "device" link.
  const fs::path link = S_ISLNK(st.st_mode) ? entry : entry / "device";
  char target[PATH_MAX];
  ssize_t n = readlink(link.c_str(), target, sizeof target);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(n));
}

// The whole text of a sysfs attribute; nothing when it cannot be read, a read that fails
// included (ENODEV once the device is unplugged during the listing).
std::optional<std::string> read_attribute(const fs::path& file) {
  return vex::read_regular_file(file, LONGEST_ATTRIBUTE);
}

// A text attribute (a USB manufacturer or product): its first line without the line feed.
// Nothing when the file is missing or empty.
std::optional<std::string> text_attribute(const fs::path& file) {
  auto text = read_attribute(file);
  if (!text || text->empty()) return std::nullopt;
  const auto end = text->find_first_of(std::string_view("\n\0", 2));
  if (end != std::string::npos) text->resize(end);
  return decode_utf8_lossy(*text);
}

// A number attribute read with a scanf format, such as "%d" or "%4x" for a USB id.
std::optional<unsigned> number_attribute(const fs::path& file, const char* format) {
  auto text = read_attribute(file);
  unsigned value = 0;
  if (!text || std::sscanf(text->c_str(), format, &value) != 1) return std::nullopt;
  return value;
}

// The USB device above a tty: the nearest folder, going up from its device folder, that has a bus
// number, a device number, a vendor id and a product id. The tty of a USB serial converter sits
// below its interface, an ACM modem's directly on it.
void describe_usb(const fs::path& entry, EnumeratedPort& port) {
  std::string up;
  for (int level = 0; level < USB_DEVICE_LEVELS; ++level) {
    up += "../";
    // Resolved by the kernel: "device" is a link, and ".." leaves the folder it leads to.
    const fs::path dir = entry / ("device/" + up);
    auto vendor = number_attribute(dir / "idVendor", "%4x");
    if (!number_attribute(dir / "busnum", "%u") || !number_attribute(dir / "devnum", "%u") || !vendor ||
        !number_attribute(dir / "idProduct", "%4x")) {
      continue;
    }
    port.usb_vendor = static_cast<std::uint16_t>(*vendor);
    port.manufacturer = text_attribute(dir / "manufacturer");
    port.product = text_attribute(dir / "product");
    return;
  }
}

// Whether the kernel found a UART at a serial8250 port. The driver registers a fixed number of
// ports; one with no hardware behind it has the type PORT_UNKNOWN (0).
bool has_uart(const fs::path& entry) {
  auto type = number_attribute(entry / "type", "%u");
  return type && *type != 0;
}

}  // namespace

std::optional<std::vector<EnumeratedPort>> enumerate_ports(const fs::path& sys_root) {
  std::error_code ec;
  fs::directory_iterator it(sys_root / "class" / "tty", ec);
  if (ec) return std::nullopt;

  std::vector<EnumeratedPort> ports;
  std::vector<std::string> rfcomm;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& entry = it->path();
    const std::string file = entry.filename().string();
    auto device = device_path(entry);
    if (!device) continue;
    if (contains(*device, "virtual")) {
      // A Bluetooth serial link exists as an rfcomm tty only while it is bound.
      if (file.rfind("rfcomm", 0) == 0) rfcomm.push_back("/dev/" + file);
      continue;
    }
    if (contains(*device, "serial8250") && !has_uart(entry)) continue;

    EnumeratedPort port;
    port.name = decode_utf8_lossy("/dev/" + file);
    if (contains(*device, "bluetooth")) {
      port.type = PortType::Bluetooth;
    } else if (contains(*device, "usb")) {
      port.type = PortType::Usb;
      describe_usb(entry, port);
    }
    ports.push_back(std::move(port));
  }

  std::sort(rfcomm.begin(), rfcomm.end());
  for (const auto& name : rfcomm) {
    ports.push_back({decode_utf8_lossy(name), PortType::Bluetooth, 0, std::nullopt, std::nullopt});
  }
  return ports;
}

std::vector<PortInfo> adapter_ports_blocking() {
  auto ports = enumerate_ports();
  if (!ports) return {};
  return rank_ports(*ports);
}

}  // namespace adapter
