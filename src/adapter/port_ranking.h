// Ranking of enumerated serial ports for the Connect page: labels, kinds and likely adapters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace adapter {

inline constexpr std::array<std::string_view, 4> HIDDEN_PORT_WORDS{
    "debug-console", "wlan-debug", "bluetooth-incoming", "bluetoothmodem"};
inline constexpr std::array<std::uint16_t, 5> ADAPTER_USB_VENDORS{0x0403, 0x0483, 0x067B, 0x10C4, 0x1A86};
inline constexpr std::array<std::string_view, 9> ADAPTER_NAME_WORDS{
    "obd", "elm", "vgate", "v-link", "vlink", "stn", "scan", "konnwei", "veepeak"};

enum class PortType { Usb, Bluetooth, Pci, Unknown };

// What the system reports about one serial port.
struct EnumeratedPort {
  std::string name;
  PortType type = PortType::Unknown;
  std::uint16_t usb_vendor = 0;  // USB ports only
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
};

// One entry of "adapter_ports".
struct PortInfo {
  std::string name;
  std::string label;
  std::string kind;  // "usb", "bluetooth" or "serial"
  bool likely = false;
};

// {"name", "label", "kind", "likely"}, keys in that order.
nlohmann::ordered_json to_json(const PortInfo& port);
nlohmann::ordered_json to_json(const std::vector<PortInfo>& ports);

// Leaves out hidden ports, labels and flags the rest, and puts likely adapters first while
// keeping the enumeration order within each group.
std::vector<PortInfo> rank_ports(const std::vector<EnumeratedPort>& ports);

}  // namespace adapter
