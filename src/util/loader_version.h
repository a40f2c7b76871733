// The loader's own version: start line, bundle information, the min_loader rule, user agents.
#pragma once

namespace vex {
inline constexpr const char* LOADER_VERSION = "0.2.0";
}
