// Log text escaping: control characters become visible escapes, so one text is one line and no
// byte of it reaches the terminal as a control; other text is kept as it is.
#include <gtest/gtest.h>

#include <string>

#include "util/log.h"

namespace {

TEST(EscapeForLog, Cases) {
  struct Case {
    const char* what;
    std::string text;
    std::string logged;
  };
  const Case cases[] = {
      {"plain text", "connected: wifi ISO 15765-4 ELM327 v1.5", "connected: wifi ISO 15765-4 ELM327 v1.5"},
      {"line feed forging a start line", "x\n[loader] 0.2.0 running app 9.9.9 (from server)",
       "x\\n[loader] 0.2.0 running app 9.9.9 (from server)"},
      {"carriage return", "ok\roverwritten", "ok\\roverwritten"},
      {"tab", "a\tb", "a\\tb"},
      {"CSI sequence clearing the screen", "\x1b[2J\x1b[31mred", "\\x1b[2J\\x1b[31mred"},
      {"OSC sequence setting the title", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"C1 control (CSI U+009B)", "\xc2\x9b" "31m", "\\u009b31m"},
      {"C1 next line (U+0085)", "a\xc2\x85" "b", "a\\u0085b"},
      {"backslash", "C:\\n", "C:\\\\n"},
      {"non-ASCII text kept", "Stra\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x9a\x97 \xc2\xa0", "Stra\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x9a\x97 \xc2\xa0"},
      {"stray continuation byte", "a\x80" "b", "a\\x80b"},
      {"cut sequence at the end", "a\xe2\x82", "a\\xe2\\x82"},
      {"overlong encoding of a line feed", "\xc0\x8a", "\\xc0\\x8a"},
      {"encoded surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vex::escape_for_log(c.text), c.logged) << c.what;
  }
}

}  // namespace
