// The checks "adapter_send" makes before it takes the lock: command text and time-out.
#include <gtest/gtest.h>

#include "adapter/commands.h"

using adapter::check_send_command;
using std::chrono::milliseconds;

// Up to 64 characters are accepted, each from space to tilde; the empty command passes. Tabs, CR,
// LF, DEL, NUL and non-ASCII bytes are refused, all with the same error text.
TEST(SendChecks, RefusesLongOrNonPrintableCommands) {
  struct Case {
    std::string cmd;
    bool accepted;
  } cases[] = {
      {"", true},
      {"0100", true},
      {"AT SH 7DF", true},
      {" !~", true},
      {std::string(64, 'A'), true},
      {std::string(65, 'A'), false},
      {"01\t00", false},
      {"0100\r", false},
      {"0100\n", false},
      {"AT\x7F", false},
      {"\xC3\xA9", false},      // non-ASCII, however short
      {std::string("01\0", 3), false},
  };
  for (const auto& c : cases) {
    auto checked = check_send_command(c.cmd, std::nullopt);
    EXPECT_EQ(checked.ok(), c.accepted) << c.cmd;
    if (!checked.ok()) {
      EXPECT_EQ(checked.error(), "Invalid adapter command.");
    }
  }
}

// No time-out gives 4000 ms; any other is clamped into 100..30000 ms, so 50 becomes 100 and
// UINT64_MAX becomes 30000 without overflow.
TEST(SendChecks, BringsTheTimeOutIntoRange) {
  struct Case {
    std::optional<std::uint64_t> given;
    milliseconds used;
  } cases[] = {
      {std::nullopt, milliseconds(4000)},
      {0, milliseconds(100)},
      {50, milliseconds(100)},
      {100, milliseconds(100)},
      {2500, milliseconds(2500)},
      {30000, milliseconds(30000)},
      {60000, milliseconds(30000)},
      {UINT64_MAX, milliseconds(30000)},
  };
  for (const auto& c : cases) EXPECT_EQ(check_send_command("0100", c.given).value(), c.used);
}
