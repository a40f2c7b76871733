// "open_url": the three allowed link prefixes and the hand-over to GIO's default launcher.
#include "loader/commands/open_url.h"

#include <gio/gio.h>

#include <array>

#include "loader/args.h"

namespace loader {

bool is_openable_link(std::string_view url) {
  static constexpr std::array<std::string_view, 3> prefixes = {"https://", "http://localhost",
                                                               "http://127.0.0.1"};
  for (std::string_view prefix : prefixes) {
    if (url.starts_with(prefix)) return true;
  }
  return false;
}

vex::Outcome<vex::Unit> launch_default_for_uri(const std::string& url) {
  // The launcher takes a C string: a zero byte would hand over a shorter link than was asked.
  if (url.find('\0') != std::string::npos) return vex::fail("the link contains a zero byte");
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return vex::Unit{};
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return vex::fail(std::move(text));
}

vex::Outcome<vex::Unit> open_url(const std::string& url, const LinkLauncher& launch) {
  if (!is_openable_link(url)) return vex::fail(LINK_REFUSED);
  auto launched = launch(url);
  if (!launched) return vex::fail(LAUNCH_FAILED + launched.error());
  return vex::Unit{};
}

CommandResult open_url(const nlohmann::json& args, shell::App&) {
  auto url = Args(args, "open_url").text("url");
  if (!url) return vex::fail(url.error());
  auto opened = open_url(url.value(), launch_default_for_uri);
  if (!opened) return vex::fail(opened.error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace loader
