// Start-up marks for the start-up benchmark: with VEXMORA_STARTUP_TRACE set, each phase writes one
// log line with the monotonic clock, so the benchmark can split exec-to-page time into phases.
#pragma once

#include <string_view>

namespace vex {

// The environment setting that turns the marks on (any non-empty value).
inline constexpr const char* STARTUP_TRACE_ENV = "VEXMORA_STARTUP_TRACE";

// Writes "[trace] <phase> at <CLOCK_MONOTONIC in ms>" when the marks are on; else nothing.
void startup_mark(std::string_view phase);

}  // namespace vex
