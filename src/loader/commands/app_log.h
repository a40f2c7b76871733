// "app_log": writes one line of the page's into the loader's log on standard error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "loader/commands/runner.h"

namespace loader {

inline constexpr std::size_t APP_LOG_CUT = 500;  // code points kept of a page's log text

// The first `count` code points of UTF-8 `text` (the whole text when it is shorter); the cut
// falls between code points.
std::string_view first_code_points(std::string_view text, std::size_t count);

// "[app] " and the first 500 code points of `msg`, unchanged; log_line escapes the control
// characters when it writes the line, so the cut applies to the text before escaping.
std::string app_log_line(std::string_view msg);

// Inline body: `msg` text; writes the line and answers null.
CommandResult app_log(const nlohmann::json& args, shell::App& app);

}  // namespace loader
