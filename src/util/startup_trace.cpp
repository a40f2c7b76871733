/*
 * Writes one timestamped trace line per start-up phase, but only when the trace setting is
 * non-empty; the setting is read once, at the first mark.
 */
#include "util/startup_trace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "util/log.h"

namespace vex {

void startup_mark(std::string_view phase) {
  static const bool on = [] {
    const char* value = std::getenv(STARTUP_TRACE_ENV);
    return value && *value;
  }();
  if (!on) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char ms[32];
  // Example: 2 s plus 500000 ns gives "2000.500".
  std::snprintf(ms, sizeof ms, "%.3f", static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6);
  log_line("[trace] " + std::string(phase) + " at " + ms);
}

}  // namespace vex
