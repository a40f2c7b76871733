// Listing the computer's serial ports: libserialport's list plus bound Bluetooth rfcomm devices.
#include "adapter/port_listing.h"

#include <libserialport.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>

#include "adapter/text.h"

namespace adapter {

namespace {

std::optional<std::string> optional_text(const char* text) {
  if (text == nullptr) return std::nullopt;
  return decode_utf8_lossy(text);
}

EnumeratedPort describe(const sp_port* port) {
  EnumeratedPort out;
  out.name = decode_utf8_lossy(sp_get_port_name(port));
  switch (sp_get_port_transport(port)) {
    case SP_TRANSPORT_USB: {
      out.type = PortType::Usb;
      int vid = 0, pid = 0;
      if (sp_get_port_usb_vid_pid(port, &vid, &pid) == SP_OK) out.usb_vendor = static_cast<std::uint16_t>(vid);
      out.manufacturer = optional_text(sp_get_port_usb_manufacturer(port));
      out.product = optional_text(sp_get_port_usb_product(port));
      break;
    }
    case SP_TRANSPORT_BLUETOOTH:
      out.type = PortType::Bluetooth;
      break;
    case SP_TRANSPORT_NATIVE:
      out.type = PortType::Unknown;
      break;
  }
  return out;
}

// rfcomm devices exist in /dev only while bound to a remote device.
std::vector<std::string> rfcomm_devices(const std::filesystem::path& dev_dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dev_dir, ec)) {
    const std::string file = entry.path().filename().string();
    struct stat st {};
    if (file.rfind("rfcomm", 0) == 0 && stat(entry.path().c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
      found.push_back(entry.path().string());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::optional<std::vector<EnumeratedPort>> enumerate_ports(const std::filesystem::path& dev_dir) {
  sp_port** list = nullptr;
  if (sp_list_ports(&list) != SP_OK) return std::nullopt;
  std::unique_ptr<sp_port*, decltype(&sp_free_port_list)> owned(list, sp_free_port_list);

  std::vector<EnumeratedPort> ports;
  for (sp_port** p = list; *p != nullptr; ++p) ports.push_back(describe(*p));
  for (auto& name : rfcomm_devices(dev_dir)) {
    bool listed = std::any_of(ports.begin(), ports.end(), [&](const auto& p) { return p.name == name; });
    if (!listed) ports.push_back({decode_utf8_lossy(name), PortType::Bluetooth, 0, std::nullopt, std::nullopt});
  }
  return ports;
}

std::vector<PortInfo> adapter_ports_blocking() {
  auto ports = enumerate_ports();
  if (!ports) return {};
  return rank_ports(*ports);
}

}  // namespace adapter
