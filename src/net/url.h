// Origins of absolute http(s) addresses, for redirect policies.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace net {

// Scheme and host in lower case, and the port (the scheme's default when none is written).
struct Origin {
  std::string scheme;
  std::string host;
  unsigned port = 0;
  bool operator==(const Origin&) const = default;
};

// The origin of an absolute http or https address; absent for anything else.
std::optional<Origin> origin_of(std::string_view url);

// True when the host is 127.0.0.1 or "localhost".
bool is_loopback_host(const Origin& origin);

}  // namespace net
