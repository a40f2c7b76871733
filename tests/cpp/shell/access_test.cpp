// Origins of addresses, command names from ipc paths, and the capability check.
#include <gtest/gtest.h>

#include "shell/access.h"

namespace {

// An origin is the lowered scheme and host plus any explicit port, with path, query and fragment
// dropped even without a slash before "?". A host that only begins with "localhost" keeps its full
// name. User info, schemes without "//", "null", an empty string and a missing scheme all give an
// empty string.
TEST(OriginOf, TakesSchemeAndAuthorityOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"kvq://localhost/index.html", "kvq://localhost"},
      {"kvq://localhost", "kvq://localhost"},
      {"KVQ://LocalHost/a?b#c", "kvq://localhost"},
      {"kvq://localhost?x", "kvq://localhost"},
      {"http://kvq.localhost/index.html", "http://kvq.localhost"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
      {"kvq://localhost.evil.example/", "kvq://localhost.evil.example"},
      {"kvq://user@localhost/", ""},
      {"about:blank", ""},
      {"data:text/html,hi", ""},
      {"null", ""},
      {"", ""},
      {"://x", ""},
      {"kvq:/localhost/x", ""},
  };
  for (auto [url, origin] : cases) EXPECT_EQ(shell::origin_of(url), origin) << url;
}

TEST(CommandFromPath, DecodesEscapesAndRefusesOddNames) {
  EXPECT_EQ(shell::command_from_path("/app_log"), "app_log");
  // Percent escapes are decoded ("%5F" gives "_", "%20" gives a space), while letter case and
  // trailing spaces are kept as given.
  EXPECT_EQ(shell::command_from_path("/app%5Flog"), "app_log");
  EXPECT_EQ(shell::command_from_path("/app_log%20"), "app_log ");
  EXPECT_EQ(shell::command_from_path("/App_Log"), "App_Log");
  // A name must be exactly one segment after a leading slash. An escaped slash is refused like a
  // real one, and so are incomplete or non-hex escapes, an empty path and "/" alone.
  for (const char* bad : {"", "/", "app_log", "/a/b", "/a%2Fb", "/bad%", "/bad%4", "/bad%zz"}) {
    EXPECT_FALSE(shell::command_from_path(bad).has_value()) << bad;
  }
}

TEST(IsPermitted, NeedsWindowOriginAndCommandOfOneCapability) {
  // Two capabilities, each tying its own window and origin to its own commands.
  std::vector<shell::Capability> caps{
      {"default", {"main"}, {"kvq://localhost"}, {"app_log", "open_url"}},
      {"other", {"aux"}, {"kvq://other"}, {"save_text"}},
  };
  struct Case {
    const char* window;
    const char* origin;
    const char* command;
    bool permitted;
  } cases[] = {
      {"main", "kvq://localhost", "app_log", true},
      {"main", "kvq://localhost", "open_url", true},
      {"aux", "kvq://other", "save_text", true},
      {"main", "kvq://localhost", "save_text", false},  // granted only with another window and origin
      {"aux", "kvq://localhost", "app_log", false},
      {"main", "http://kvq.localhost", "app_log", false},
      {"", "kvq://localhost", "app_log", false},
      {"main", "kvq://localhost", "App_log", false},
      {"main", "kvq://localhost", "app_log ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::is_permitted(caps, c.window, c.origin, c.command), c.permitted)
        << c.window << " " << c.origin << " " << c.command;
  }
  // An empty capability list permits nothing.
  EXPECT_FALSE(shell::is_permitted({}, "main", "kvq://localhost", "app_log"));
}

}  // namespace
