// The page's log line: "[app] " and at most 500 code points of the text, cut between code points.
#include "loader/commands/app_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string repeat(std::string_view unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text.append(unit);
  return text;
}

TEST(AppLogTest, CutsAfter500CodePointsWhateverTheirLength) {
  struct Case {
    std::string msg;
    std::string logged;
  };
  const std::string four_bytes = "\xF0\x9F\x9A\x97";  // U+1F697, 4 bytes in UTF-8
  const Case cases[] = {
      {"", "[app] "},
      {"connected: CAN", "[app] connected: CAN"},
      {repeat("a", 600), "[app] " + repeat("a", 500)},
      {repeat("a", 500), "[app] " + repeat("a", 500)},
      {repeat(four_bytes, 500), "[app] " + repeat(four_bytes, 500)},
      {repeat(four_bytes, 501), "[app] " + repeat(four_bytes, 500)},
      {repeat("a", 499) + "\xC3\xA4" + "b", "[app] " + repeat("a", 499) + "\xC3\xA4"},
      // The cut leaves control characters to the log's escaping (they count as one each).
      {"two\nlines\t\"quoted\"\r", "[app] two\nlines\t\"quoted\"\r"},
      {repeat("\n", 600), "[app] " + repeat("\n", 500)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loader::app_log_line(c.msg), c.logged) << c.msg.size() << " bytes";
  }
}

TEST(AppLogTest, FirstCodePointsCountsStartBytesOnly) {
  EXPECT_EQ(loader::first_code_points("\xC3\xA4\xC3\xB6\xC3\xBC", 2), "\xC3\xA4\xC3\xB6");
  EXPECT_EQ(loader::first_code_points("abc", 0), "");
  EXPECT_EQ(loader::first_code_points("abc", 3), "abc");
}

}  // namespace
