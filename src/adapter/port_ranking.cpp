// Ranking of enumerated serial ports for the Connect page: labels, kinds and likely adapters.
#include "adapter/port_ranking.h"

#include <algorithm>

#include "adapter/text.h"

namespace adapter {

namespace {

// True when any of `words` occurs as a substring of `text`; the match is case-sensitive, so
// rank_ports lowers its texts before asking.
template <std::size_t N>
bool contains_any(const std::string& text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

// A USB port's label joins manufacturer and product with one space, skipping any that is missing
// or empty (only a product "CP2102" gives "CP2102"; neither gives "USB adapter"), and it is likely
// when its vendor id is in ADAPTER_USB_VENDORS.
PortInfo describe(const EnumeratedPort& port) {
  switch (port.type) {
    case PortType::Usb: {
      std::string label;
      for (const auto& part : {port.manufacturer, port.product}) {
        if (!part || part->empty()) continue;
        if (!label.empty()) label += ' ';
        label += *part;
      }
      if (label.empty()) label = "USB adapter";
      bool vendor = std::find(ADAPTER_USB_VENDORS.begin(), ADAPTER_USB_VENDORS.end(), port.usb_vendor) !=
                    ADAPTER_USB_VENDORS.end();
      return {port.name, label, "usb", vendor};
    }
    case PortType::Bluetooth:
      return {port.name, "Bluetooth", "bluetooth", false};
    // These kinds, like any unlisted value, get the plain "Serial port" entry below.
    case PortType::Pci:
    case PortType::Unknown:
      break;
  }
  return {port.name, "Serial port", "serial", false};
}

}  // namespace

nlohmann::ordered_json to_json(const PortInfo& port) {
  nlohmann::ordered_json out;
  out["name"] = port.name;
  out["label"] = port.label;
  out["kind"] = port.kind;
  out["likely"] = port.likely;
  return out;
}

nlohmann::ordered_json to_json(const std::vector<PortInfo>& ports) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& port : ports) out.push_back(to_json(port));
  return out;
}

std::vector<PortInfo> rank_ports(const std::vector<EnumeratedPort>& ports) {
  std::vector<PortInfo> ranked;
  for (const auto& port : ports) {
    const std::string name = to_lower(port.name);
    if (contains_any(name, HIDDEN_PORT_WORDS)) continue;
    PortInfo info = describe(port);
    // The space keeps a word from matching across the end of the name and the start of the label.
    if (contains_any(name + " " + to_lower(info.label), ADAPTER_NAME_WORDS)) info.likely = true;
    ranked.push_back(std::move(info));
  }
  // Likely ports go first; the stable sort keeps each group in the listing's order, so [A, B
  // likely, C] becomes [B, A, C].
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const PortInfo& a, const PortInfo& b) { return a.likely && !b.likely; });
  return ranked;
}

}  // namespace adapter
