// Log lines on standard error: one locked write per line, shared by the loader and "app_log".
#pragma once

#include <string>
#include <string_view>

namespace vex {

// `text` with every control character written as a visible escape, so that it stays on one
// line and no byte of it steers a terminal: line feed, carriage return and tab as \n, \r and
// \t, the other C0 characters and DEL as \xNN, the C1 characters (U+0080 to U+009F) as \uNNNN,
// a byte that is not part of valid UTF-8 as \xNN, and the backslash itself as \\ so an escape
// cannot be forged. Any other text, non-ASCII included, is kept as it is.
std::string escape_for_log(std::string_view text);

// Writes `line`, escaped as above, and a line break to standard error in one write under one
// process-wide lock.
void log_line(std::string_view line);

}  // namespace vex
