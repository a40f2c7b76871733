// The web view's acceleration choice from the detected facts, and its log line.
#include "shell/acceleration.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace shell {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Mesa's software rasterisers, as GL_RENDERER names them.
constexpr std::array<std::string_view, 3> SOFTWARE_RENDERERS{"llvmpipe", "softpipe", "swrast"};

// A substring match on the lowered name: "LLVMPIPE (generic)" becomes "llvmpipe (generic)", which
// contains "llvmpipe", so it counts as software.
bool is_software(const std::string& renderer) {
  const std::string name = lower(renderer);
  return std::any_of(SOFTWARE_RENDERERS.begin(), SOFTWARE_RENDERERS.end(),
                     [&](std::string_view s) { return name.find(s) != std::string::npos; });
}

}  // namespace

// The match ignores letter case: "On" gives Default and "OFF" gives Off; any other word, such as
// "yes", gives none.
std::optional<Acceleration> forced_acceleration(const std::string& value) {
  const std::string word = lower(value);
  if (word == "on") return Acceleration::Default;
  if (word == "off") return Acceleration::Off;
  return std::nullopt;
}

AccelerationChoice choose_acceleration(const GpuFacts& facts) {
  // Stays empty unless the forced value was unrecognised. It is then appended to whichever reason
  // follows, so the log line still shows that the setting was dropped.
  std::string ignored;
  if (facts.forced) {
    if (auto mode = forced_acceleration(*facts.forced)) {
      // The reason names the setting, e.g. "VEXMORA_ACCELERATION=off".
      return {*mode, std::string(ACCELERATION_ENV) + (*mode == Acceleration::Off ? "=off" : "=on")};
    }
    ignored = "; " + std::string(ACCELERATION_ENV) + " ignored (use on or off)";
  }
  // The render node is checked before the renderer, so a machine without one is turned off even
  // when a GL renderer was read.
  if (!facts.render_node) return {Acceleration::Off, "no GPU render node" + ignored};
  // An unread renderer is not taken as software: with a render node present, the default is kept.
  if (!facts.gl_renderer) return {Acceleration::Default, "GPU render node, GL renderer unknown" + ignored};
  if (is_software(*facts.gl_renderer)) {
    return {Acceleration::Off, "software GL renderer " + *facts.gl_renderer + ignored};
  }
  return {Acceleration::Default, "GL renderer " + *facts.gl_renderer + ignored};
}

// For example: "[shell] web view acceleration: off (no GPU render node)".
std::string acceleration_log_line(const AccelerationChoice& choice) {
  return std::string("[shell] web view acceleration: ") + (choice.mode == Acceleration::Off ? "off" : "default") +
         " (" + choice.reason + ")";
}

}  // namespace shell
