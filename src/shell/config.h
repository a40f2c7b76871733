// What the shell is given at start: identity, page policy, built-in page files, icon, and the
// command capability (which commands which window and origin may call).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One built-in page file, brotli-compressed, looked up by its path with a leading "/".
struct EmbeddedFile {
  std::string_view path;
  std::string_view brotli;  // compressed bytes
};

// Grants `commands` to pages in windows labelled one of `windows` whose origin is one of
// `origins` (e.g. "kvq://localhost").
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> origins;
  std::vector<std::string> commands;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;   // names the per-user data folder
  std::string app_origin;   // the only origin a top-level page may have, e.g. "kvq://localhost"
  std::string csp;          // Content-Security-Policy of every built-in page file
  std::span<const EmbeddedFile> page_files;
  std::string_view window_icon_png;  // empty: no window icon of our own
  std::vector<Capability> capabilities;
};

}  // namespace shell
