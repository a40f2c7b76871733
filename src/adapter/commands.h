// The bodies of "adapter_open", "adapter_send" and "adapter_close", run under the adapter lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "adapter/adapter.h"
#include "util/outcome.h"

namespace adapter {

// The result of "adapter_open": the rate that answered (none over WiFi) and the identity line.
struct OpenedAdapter {
  std::optional<std::uint32_t> baud;
  std::string ident;
};

// {"baud": number or null, "ident": text}, keys in that order.
nlohmann::ordered_json to_json(const OpenedAdapter& opened);

// The checks "adapter_send" makes before the lock is taken: the command's length and characters,
// and the time-out (4000 ms when absent, otherwise brought into 100 to 30000 ms).
vex::Outcome<std::chrono::milliseconds> check_send_command(std::string_view cmd,
                                                           std::optional<std::uint64_t> timeout_ms);

// Opens and identifies an adapter: over TCP when `kind` is exactly "wifi", else the serial
// port `target`, probing the rates (or only `baud`). Any open link is closed first.
vex::Outcome<OpenedAdapter> adapter_open_blocking(Adapter state, const std::string& kind,
                                                  const std::string& target,
                                                  std::optional<std::uint32_t> baud);

// One exchange on the open link. A time-out keeps the link; any other failure drops it.
vex::Outcome<std::string> adapter_send_blocking(Adapter state, const std::string& cmd,
                                                std::chrono::milliseconds timeout);

// Closes the link if one is open.
vex::Outcome<vex::Unit> adapter_close_blocking(Adapter state);

}  // namespace adapter
