// "open_url": the three allowed link prefixes and the hand-over to GIO's default launcher.
#include "loader/commands/open_url.h"

#include <gio/gio.h>

#include <algorithm>

#include "loader/args.h"

namespace loader {

namespace {

// No white space, no control character, valid UTF-8.
bool has_only_link_characters(std::string_view url) {
  const char* end = nullptr;
  if (!g_utf8_validate_len(url.data(), url.size(), &end)) return false;
  for (const char* p = url.data(); p < url.data() + url.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c <= 0x20 || c == 0x7F || g_unichar_iscntrl(c) || g_unichar_isspace(c)) return false;
  }
  return true;
}

// "localhost" or "127.0.0.1", optionally with ":" and a port, and nothing else: no user part,
// no longer host name.
bool is_loopback_authority(std::string_view authority) {
  for (std::string_view host : {std::string_view("localhost"), std::string_view("127.0.0.1")}) {
    if (!authority.starts_with(host)) continue;
    std::string_view rest = authority.substr(host.size());
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    rest.remove_prefix(1);
    return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

}  // namespace

const char* link_refusal(std::string_view url) {
  if (!has_only_link_characters(url)) return LINK_NOT_VALID;
  if (url.starts_with("https://")) return nullptr;
  static constexpr std::string_view kHttp = "http://";
  if (!url.starts_with(kHttp)) return LINK_REFUSED;
  // The host part ends where a browser ends it, a backslash included.
  std::string_view after = url.substr(kHttp.size());
  std::string_view authority = after.substr(0, after.find_first_of("/?#\\"));
  return is_loopback_authority(authority) ? nullptr : LINK_REFUSED;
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
  if (const char* refusal = link_refusal(url)) return vex::fail(refusal);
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
