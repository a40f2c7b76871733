// "open_url": opens a web link with the desktop's default handler for its scheme.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "loader/commands/runner.h"
#include "util/outcome.h"

namespace loader {

inline constexpr const char* LINK_REFUSED = "Only secure links can be opened.";
inline constexpr const char* LINK_NOT_VALID = "That link isn't valid.";
inline constexpr const char* LAUNCH_FAILED = "Couldn't open the browser: ";

// Why `url` may not be opened, or nullptr when it may. A link holding white space, a control
// character (C0, DEL, C1) or bytes that are not UTF-8 is LINK_NOT_VALID. Otherwise it must
// begin with "https://", or with "http://" followed by the host "localhost" or "127.0.0.1"
// exactly (with or without a port) and then the end, "/", "?", "#" or "\"; anything else is
// LINK_REFUSED. Letter case counts.
const char* link_refusal(std::string_view url);

// Hands a link, unchanged and as one argument, to a launcher; the error is the launcher's text.
using LinkLauncher = std::function<vex::Outcome<vex::Unit>(const std::string& url)>;

// The desktop's default URI launcher (GIO): starts the handler the user chose for the link's
// scheme without a command interpreter and without waiting for it.
vex::Outcome<vex::Unit> launch_default_for_uri(const std::string& url);

// Checks the link, then launches it; errors are the refusal or LAUNCH_FAILED and the cause.
vex::Outcome<vex::Unit> open_url(const std::string& url, const LinkLauncher& launch);

// Inline body: `url` text; answers null once the link is handed over.
CommandResult open_url(const nlohmann::json& args, shell::App& app);

}  // namespace loader
