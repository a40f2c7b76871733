// Builds the loader's fixed configuration from the declarations compiled into it.
#include "loader/config.h"

#include <algorithm>
#include <span>

#include "util/loader_version.h"

namespace loader {

// Generated at build time (cmake/EmbedFiles.cmake): every file under app/, brotli-compressed,
// and the window icon.
extern const std::span<const shell::EmbeddedFile> app_page_files;
extern const std::string_view window_icon_png;

namespace {

// Example: "bundle_info" becomes "bundle-info", which makes the identifiers "allow-bundle-info"
// and "deny-bundle-info".
std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

}  // namespace

// There are two entries per command in COMMAND_NAMES order, the allow entry first, so the 14 names
// give 28 permissions.
std::vector<Permission> app_permissions() {
  std::vector<Permission> out;
  for (auto command : COMMAND_NAMES) {
    out.push_back({"allow-" + dashed(command), true, std::string(command)});
    out.push_back({"deny-" + dashed(command), false, std::string(command)});
  }
  return out;
}

// A command is kept only when its allow identifier is granted and its deny identifier is not, so
// deny wins. For example, granted {"allow-app-log", "deny-app-log"} leaves app_log out, and a
// command with neither identifier granted is left out as well.
std::vector<std::string> resolve_permissions(const std::vector<std::string>& granted) {
  auto permissions = app_permissions();
  auto has = [&](const std::string& id) { return std::find(granted.begin(), granted.end(), id) != granted.end(); };
  std::vector<std::string> allowed;
  for (auto command : COMMAND_NAMES) {
    bool allow = false, deny = false;
    for (const auto& p : permissions) {
      // Entries of other commands, and entries not granted, change nothing.
      if (p.command != command || !has(p.identifier)) continue;
      (p.allow ? allow : deny) = true;
    }
    if (allow && !deny) allowed.emplace_back(command);
  }
  return allowed;
}

shell::Config build_generated_context() {
  // Only allow identifiers are granted, with no deny, so every one of the 14 commands resolves as
  // allowed.
  std::vector<std::string> granted;
  for (const auto& p : app_permissions()) {
    if (p.allow) granted.push_back(p.identifier);
  }

  shell::Config config;
  config.product_name = std::string(PRODUCT_NAME);
  config.version = vex::LOADER_VERSION;
  config.identifier = VEXMORA_APP_ID;
  config.app_origin = std::string(APP_ORIGIN);
  config.csp = std::string(CONTENT_SECURITY_POLICY);
  config.page_files = app_page_files;
  config.window_icon_png = window_icon_png;
  // The single capability pairs MAIN_WINDOW and APP_ORIGIN with the resolved command list.
  config.capabilities.push_back(shell::Capability{
      "default", {std::string(MAIN_WINDOW)}, {std::string(APP_ORIGIN)}, resolve_permissions(granted)});
  return config;
}

}  // namespace loader
