// The web view's acceleration choice from what was detected, and the line that reports it.
#include <gtest/gtest.h>

#include "shell/acceleration.h"

namespace {

using shell::Acceleration;
using shell::GpuFacts;

// As the expected lines show, each case's facts are an optional override value, whether a GPU
// render node was found, and an optional GL renderer name. With no override, a missing node or a
// software renderer gives Off, and a node with a known or unknown renderer gives Default.
TEST(Acceleration, ChoiceFromTheDetectedFacts) {
  const auto none = std::nullopt;
  struct Case {
    GpuFacts facts;
    Acceleration mode;
    const char* line;
  } cases[] = {
      {{none, false, none}, Acceleration::Off, "[shell] web view acceleration: off (no GPU render node)"},
      {{none, true, "llvmpipe (LLVM 15.0.6, 256 bits)"}, Acceleration::Off,
       "[shell] web view acceleration: off (software GL renderer llvmpipe (LLVM 15.0.6, 256 bits))"},
      {{none, true, "softpipe"}, Acceleration::Off, "[shell] web view acceleration: off (software GL renderer softpipe)"},
      {{none, true, "Software Rasterizer (SWRAST)"}, Acceleration::Off,
       "[shell] web view acceleration: off (software GL renderer Software Rasterizer (SWRAST))"},
      {{none, true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"}, Acceleration::Default,
       "[shell] web view acceleration: default (GL renderer Mesa Intel(R) UHD Graphics 620 (KBL GT2))"},
      {{none, true, none}, Acceleration::Default,
       "[shell] web view acceleration: default (GPU render node, GL renderer unknown)"},
      // Forced either way, whatever was found.
      {{"off", true, "AMD Radeon RX 6600"}, Acceleration::Off, "[shell] web view acceleration: off (VEXMORA_ACCELERATION=off)"},
      {{"OFF", true, none}, Acceleration::Off, "[shell] web view acceleration: off (VEXMORA_ACCELERATION=off)"},
      {{"on", false, none}, Acceleration::Default, "[shell] web view acceleration: default (VEXMORA_ACCELERATION=on)"},
      {{"On", true, "llvmpipe"}, Acceleration::Default, "[shell] web view acceleration: default (VEXMORA_ACCELERATION=on)"},
      // Any other value is ignored, and said to be.
      {{"1", false, none}, Acceleration::Off,
       "[shell] web view acceleration: off (no GPU render node; VEXMORA_ACCELERATION ignored (use on or off))"},
      {{"", true, "NVIDIA GeForce GTX 1050/PCIe/SSE2"}, Acceleration::Default,
       "[shell] web view acceleration: default (GL renderer NVIDIA GeForce GTX 1050/PCIe/SSE2; "
       "VEXMORA_ACCELERATION ignored (use on or off))"},
  };
  // The override "on" or "off", in any case, wins over the detected facts. Any other value,
  // including an empty one, is ignored, and a note to that effect is appended after a semicolon.
  // Both the mode and the exact log line are checked.
  for (const auto& c : cases) {
    auto choice = shell::choose_acceleration(c.facts);
    EXPECT_EQ(choice.mode, c.mode) << c.line;
    EXPECT_EQ(shell::acceleration_log_line(choice), c.line);
  }
}

}  // namespace
