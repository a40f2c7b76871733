// The loader's fixed configuration: identity, page policy, built-in page files, window icon,
// command permissions and the capability that grants them to the window "main".
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.h"

namespace loader {

inline constexpr std::string_view PRODUCT_NAME = "Vexmora";
inline constexpr std::string_view PACKAGE_NAME = "tarrowind-diagnostics";
inline constexpr std::string_view PACKAGE_DESCRIPTION = "Tarrowind Diagnostics loader";
inline constexpr std::string_view MAIN_WINDOW = "main";
// The one origin of every bundle, built-in and stored: the loader's own scheme.
inline constexpr std::string_view APP_ORIGIN = "kvq://localhost";

// The policy of every page file. The bridge here is the ipc: scheme; http://ipc.localhost is
// left out because WebKitGTK sends any *.localhost host to the loopback address.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "font-src 'self'; connect-src ipc:";

// The loader's own commands, in the order of the permission set.
inline constexpr std::array<std::string_view, 14> COMMAND_NAMES = {
    "adapter_close", "adapter_open", "adapter_ports", "adapter_send", "api_request",
    "app_log",       "bundle_apply", "bundle_check",  "bundle_info",  "open_url",
    "save_text",     "token_clear",  "token_keep",    "token_read"};

// The key of the loader's permission set.
inline constexpr std::string_view PERMISSION_SET = "__app-acl__";

// One permission: allows or denies exactly one command.
struct Permission {
  std::string identifier;  // "allow-app-log", "deny-app-log", ...
  bool allow;
  std::string command;
};

// Two permissions per command: "allow-"/"deny-" and the command name with "_" turned into "-".
std::vector<Permission> app_permissions();

// The commands that `granted` permissions allow and none of them denies, in table order.
std::vector<std::string> resolve_permissions(const std::vector<std::string>& granted);

// The complete configuration handed to the shell.
shell::Config build_generated_context();

}  // namespace loader
