// TCP links to WiFi adapters: address rules, connecting with a time-out, reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "adapter/adapter_link.h"
#include "util/outcome.h"

namespace adapter {

// The address text to connect to: `target` trimmed; the default address when that is empty;
// ":35000" added when it names no port.
std::string wifi_address(std::string_view target);

struct HostPort {
  std::string host;
  std::string port;
};
// Splits "host:port" or "[v6]:port"; nothing when the text has no usable port.
std::optional<HostPort> split_host_port(std::string_view address);

// Resolves `address` (first address only), connects within WIFI_CONNECT_TIMEOUT and sets
// no-delay, the 50 ms receive time-out and a small send buffer. The error is the user's sentence.
vex::Outcome<Tcp> connect_wifi(const std::string& address);

// The error for a receive or send on the connected socket that failed with `err`: the closed
// connection when `err` says the connection is gone, else the system's text.
LinkError tcp_failure(int err);

// One receive; end of stream, a reset and the like are the closed connection.
LinkResult<std::size_t> tcp_read(Tcp& link, std::span<std::uint8_t> buffer);
// Reads and discards what has already arrived (at most MAX_DRAIN_BYTES), without waiting.
void tcp_discard_waiting(Tcp& link);
// Writes every byte before `deadline`, or fails with WRITE_STALLED_TEXT; a reset or shut
// connection is the closed connection.
LinkResult<std::size_t> tcp_write(Tcp& link, std::string_view bytes, Deadline deadline);

}  // namespace adapter
