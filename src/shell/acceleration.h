// Which compositing the web view uses, chosen from what the machine offers: a pure function of
// the detected facts, so that every case can be tested without the hardware.
#pragma once

#include <optional>
#include <string>

namespace shell {

// The environment setting that forces the choice either way: "on" or "off".
inline constexpr const char* ACCELERATION_ENV = "VEXMORA_ACCELERATION";

// What was found on this machine.
struct GpuFacts {
  std::optional<std::string> forced;       // the value of ACCELERATION_ENV, when set
  bool render_node = false;                // a GPU render node (/dev/dri/renderD*) exists
  std::optional<std::string> gl_renderer;  // GL_RENDERER, when it could be read
};

enum class Acceleration {
  Default,  // the web view's own default (hardware compositing where it can)
  Off,      // composite in software without hardware acceleration
};

struct AccelerationChoice {
  Acceleration mode;
  std::string reason;  // why, for the log line
};

// The choice that an ACCELERATION_ENV value forces: "on" or "off" in any letter case; else none.
std::optional<Acceleration> forced_acceleration(const std::string& value);

// "on" forces the default and "off" forces it off (any letter case; other values are ignored).
// Otherwise: no render node, or a software GL renderer (llvmpipe, softpipe, swrast), turns it
// off; anything else keeps the default.
AccelerationChoice choose_acceleration(const GpuFacts& facts);

// The log line that reports the choice.
std::string acceleration_log_line(const AccelerationChoice& choice);

}  // namespace shell
