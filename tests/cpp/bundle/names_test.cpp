// The file-name rule for manifest entries.
#include <gtest/gtest.h>

#include "bundle/names.h"

namespace {

TEST(SafeFileName, Table) {
  // Any .. anywhere is refused, so a lone . passes while a..b fails. manifest.json and
  // manifest.sig are refused only at the top level. Space, backslash, colon, percent, NUL and
  // non-ASCII bytes are refused.
  const std::pair<std::string, bool> cases[] = {
      {"index.html", true},
      {"js/app.js", true},
      {"fonts/inter-Bold.woff", true},
      {"js/manifest.json", true},
      {".", true},
      {"a_b-c.D9", true},
      {"", false},
      {"/index.html", false},
      {"a/../b", false},
      {"a..b", false},
      {"..", false},
      {"manifest.json", false},
      {"manifest.sig", false},
      {"my file.js", false},
      {"c:app.js", false},
      {"js\\app.js", false},
      {"caf\xC3\xA9.js", false},
      {std::string("a\0b", 3), false},
      {"a%2e%2e/b", false},
  };
  for (const auto& [name, safe] : cases) {
    EXPECT_EQ(bundle::is_safe_file_name(name), safe) << '"' << name << '"';
  }
}

}  // namespace
