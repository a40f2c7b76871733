// Log lines on standard error: one locked write per line, shared by the loader and "app_log".
#pragma once

#include <string_view>

namespace vex {

// Writes `line` and a line break to standard error in one write under one process-wide lock.
void log_line(std::string_view line);

}  // namespace vex
