// Origins, ipc command names and the capability check.
#include "shell/access.h"

#include <algorithm>
#include <cctype>

namespace shell {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// An exact match that respects letter case; an empty list contains nothing.
bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The value of one hexadecimal digit in either case, or -1 for any other character.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string origin_of(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string_view scheme = url.substr(0, colon);
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return {};
  rest.remove_prefix(2);
  // The authority ends at the first '/', '?' or '#', or at the end of the text when none follows.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // user information never belongs to an origin; an address carrying it is refused outright
  if (authority.empty() || authority.find('@') != std::string_view::npos) return {};
  return lower(scheme) + "://" + lower(authority);
}

// "/get%5Fitems" gives "get_items"; a path without the leading '/' is refused.
std::optional<std::string> command_from_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  std::string name;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      name += path[i];
      continue;
    }
    // Each '%' needs two more characters: "/a%4" ends too early and is refused rather than read
    // past the end.
    if (i + 2 >= path.size()) return std::nullopt;
    int hi = hex_value(path[i + 1]), lo = hex_value(path[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    name += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // The check runs after decoding, so an escaped "%2F" cannot bring a '/' into the name.
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  return name;
}

// The window, origin and command must all be listed in the same capability; grants from different
// capabilities never combine. An empty list permits nothing.
bool is_permitted(const std::vector<Capability>& capabilities, std::string_view window,
                  std::string_view origin, std::string_view command) {
  return std::any_of(capabilities.begin(), capabilities.end(), [&](const Capability& c) {
    return contains(c.windows, window) && contains(c.origins, origin) && contains(c.commands, command);
  });
}

}  // namespace shell
