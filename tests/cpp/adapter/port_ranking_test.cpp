// Port ranking for "adapter_ports": hidden ports, labels, kinds, likely adapters first; JSON form.
#include <gtest/gtest.h>

#include "adapter/port_ranking.h"

using adapter::EnumeratedPort;
using adapter::PortType;
using std::nullopt;

namespace {

// Builds a USB port; the optional maker and product texts are what the label is made from, and
// nullopt and an empty string both count as missing in the cases below.
EnumeratedPort usb(std::string name, std::uint16_t vendor, std::optional<std::string> maker,
                   std::optional<std::string> product) {
  return {std::move(name), PortType::Usb, vendor, std::move(maker), std::move(product)};
}
// Any non-USB port carries no vendor id and no texts, so its label and likely flag can only come
// from its type and name.
EnumeratedPort other(std::string name, PortType type) { return {std::move(name), type, 0, nullopt, nullopt}; }

}  // namespace

TEST(PortRanking, LabelsKindsAndLikelyFlags) {
  struct Case {
    EnumeratedPort port;
    std::string label, kind;
    bool likely;
  } cases[] = {
      {usb("/dev/ttyUSB0", 0x1A86, nullopt, nullopt), "USB adapter", "usb", true},
      {usb("/dev/ttyUSB1", 0x1A86, "Acme", "Cable"), "Acme Cable", "usb", true},
      {usb("/dev/ttyUSB2", 0x2341, "Arduino", nullopt), "Arduino", "usb", false},
      {usb("/dev/ttyUSB3", 0x2341, "", "Widget"), "Widget", "usb", false},
      {usb("/dev/ttyUSB4", 0x2341, "", ""), "USB adapter", "usb", false},
      {usb("/dev/ttyUSB5", 0x2341, " Acme ", "Box"), " Acme  Box", "usb", false},  // texts untrimmed
      {usb("/dev/ttyACM0", 0x2341, "Veepeak", "OBDCheck"), "Veepeak OBDCheck", "usb", true},
      {usb("/dev/ttyUSB6", 0x0403, "FTDI", "FT232R"), "FTDI FT232R", "usb", true},
      {usb("/dev/ttyUSB7", 0x9999, "KONNWEI", nullopt), "KONNWEI", "usb", true},
      {other("/dev/rfcomm-OBDII", PortType::Bluetooth), "Bluetooth", "bluetooth", true},
      {other("/dev/rfcomm0", PortType::Bluetooth), "Bluetooth", "bluetooth", false},
      {other("/dev/ttyS0", PortType::Pci), "Serial port", "serial", false},
      {other("/dev/ttyScanner", PortType::Unknown), "Serial port", "serial", true},
      {other("/dev/ttySTN", PortType::Unknown), "Serial port", "serial", true},
  };
  // Each case is ranked alone, so the checks cover only label, kind and likely flag, not order.
  // Per the cases, vendor 0x1A86 is likely even with no texts, 0x2341 is likely only with texts
  // like "Veepeak OBDCheck", and a Pci ttyS0 is not.
  for (const auto& c : cases) {
    auto ranked = adapter::rank_ports({c.port});
    ASSERT_EQ(ranked.size(), 1u) << c.port.name;
    EXPECT_EQ(ranked[0].name, c.port.name);
    EXPECT_EQ(ranked[0].label, c.label) << c.port.name;
    EXPECT_EQ(ranked[0].kind, c.kind) << c.port.name;
    EXPECT_EQ(ranked[0].likely, c.likely) << c.port.name;
  }
}

// The names below differ in case from one another, yet every one but ttyS1 is dropped, so the
// hidden-name test cannot depend on case.
TEST(PortRanking, LeavesOutHiddenPortsInAnyCase) {
  auto ranked = adapter::rank_ports({other("/dev/tty.Bluetooth-Incoming-Port", PortType::Bluetooth),
                                     other("/dev/cu.debug-console", PortType::Unknown),
                                     other("/dev/WLAN-DEBUG", PortType::Unknown),
                                     other("/dev/BluetoothModem", PortType::Bluetooth),
                                     other("/dev/ttyS1", PortType::Pci)});
  ASSERT_EQ(ranked.size(), 1u);
  EXPECT_EQ(ranked[0].name, "/dev/ttyS1");
}

// Only B, C-obd and E are likely (a known vendor, or "obd" in the name). They come first and A, D
// follow, each group in the order given, as a stable partition would leave them.
TEST(PortRanking, PutsLikelyPortsFirstKeepingEnumerationOrder) {
  auto ranked = adapter::rank_ports({other("A", PortType::Pci), usb("B", 0x1A86, nullopt, nullopt),
                                     other("C-obd", PortType::Bluetooth), other("D", PortType::Pci),
                                     usb("E", 0x10C4, nullopt, nullopt)});
  std::vector<std::string> names;
  for (const auto& p : ranked) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "C-obd", "E", "A", "D"}));
  // An empty list ranks to an empty list.
  EXPECT_TRUE(adapter::rank_ports({}).empty());
}

// The JSON keys come out as name, label, kind, likely, so the serializer must keep insertion order
// rather than sort the keys.
TEST(PortRanking, WritesKeysInDefinitionOrder) {
  auto ranked = adapter::rank_ports({usb("/dev/ttyUSB0", 0x1A86, "QinHeng", nullopt)});
  EXPECT_EQ(adapter::to_json(ranked).dump(),
            R"([{"name":"/dev/ttyUSB0","label":"QinHeng","kind":"usb","likely":true}])");
  EXPECT_EQ(adapter::to_json(std::vector<adapter::PortInfo>{}).dump(), "[]");
}
