// "open_url": opens a web link with the desktop's default handler for its scheme.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "loader/commands/runner.h"
#include "util/outcome.h"

namespace loader {

inline constexpr const char* LINK_REFUSED = "Only secure links can be opened.";
inline constexpr const char* LAUNCH_FAILED = "Couldn't open the browser: ";

// True when `url` begins with "https://", "http://localhost" or "http://127.0.0.1", byte for
// byte; what follows the prefix is not looked at.
bool is_openable_link(std::string_view url);

// Hands a link, unchanged and as one argument, to a launcher; the error is the launcher's text.
using LinkLauncher = std::function<vex::Outcome<vex::Unit>(const std::string& url)>;

// The desktop's default URI launcher (GIO): starts the handler the user chose for the link's
// scheme without a command interpreter and without waiting for it.
vex::Outcome<vex::Unit> launch_default_for_uri(const std::string& url);

// Checks the link, then launches it; errors are LINK_REFUSED or LAUNCH_FAILED and the cause.
vex::Outcome<vex::Unit> open_url(const std::string& url, const LinkLauncher& launch);

// Inline body: `url` text; answers null once the link is handed over.
CommandResult open_url(const nlohmann::json& args, shell::App& app);

}  // namespace loader
