// Version text rule, folder-name rule, parsing, comparison and the min_loader rule.
#include <gtest/gtest.h>

#include "bundle/version.h"

namespace {

using bundle::is_newer_version;
using bundle::is_version_folder_name;
using bundle::is_version_string;
using bundle::parse_version;

// The cases accept only digits and dots, up to 19 characters, and refuse empty text. The
// folder-name rule refuses, on top of that, text made only of dots.
TEST(VersionText, TextRuleAndFolderRule) {
  struct Case {
    std::string text;
    bool version_string;
    bool folder_name;
  };
  const Case cases[] = {
      {"1.8.0", true, true},
      {"1234567890123456789", true, true},  // 19 characters
      {"12345678901234567890", false, false},
      {"", false, false},
      {"1.8.0a", false, false},
      {"1.8 .0", false, false},
      {"+1.2.3", false, false},
      {"../1.8.0", false, false},
      {"1..8", true, true},
      {".5", true, true},
      // Dots alone pass the text rule but would name the store or its parent as a folder.
      {".", true, false},
      {"..", true, false},
      {"...", true, false},
      {std::string(19, '.'), true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_version_string(c.text), c.version_string) << '"' << c.text << '"';
    EXPECT_EQ(is_version_folder_name(c.text), c.folder_name) << '"' << c.text << '"';
  }
}

// Each of the three parts parses on its own: a missing part is 0 and parts after the third are
// ignored. A part that does not parse becomes 0 without affecting the others; this covers letters,
// a minus, a second plus, an exponent, hex and values over 2^64-1.
TEST(VersionText, Parse) {
  using Triple = std::array<std::uint64_t, 3>;
  const std::pair<std::string, Triple> cases[] = {
      {"1.2.3", {1, 2, 3}},
      {"+1.2.3", {1, 2, 3}},
      {"1.x.3", {1, 0, 3}},
      {"1.7", {1, 7, 0}},
      {"1.7.0.9", {1, 7, 0}},
      {"", {0, 0, 0}},
      {"..", {0, 0, 0}},
      {"99999999999999999999.1.2", {0, 1, 2}},  // twenty nines do not fit in 64 bits
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0}},
      {"18446744073709551616.0.0", {0, 0, 0}},
      {" 1 .\t2. 3\xE3\x80\x80", {1, 2, 3}},  // Unicode white space around parts
      {"-1.2.3", {0, 2, 3}},
      {"+.2.3", {0, 2, 3}},
      {"++1.2.3", {0, 2, 3}},
      {"1e3.0.0", {0, 0, 0}},
      {"0x10.1.1", {0, 1, 1}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_version(text), expected) << '"' << text << '"';
  }
}

// Compares the parsed triples number by number. 1.10 beats 1.9, "1.7" ties with "1.7.0" because a
// missing part is 0, a fourth part never counts, and "abc" parses to 0.0.0, which ties with 0.0.0.
TEST(VersionText, Newer) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  const Case cases[] = {
      {"1.10.0", "1.9.0", true},  {"1.9.0", "1.10.0", false}, {"1.7", "1.7.0", false},
      {"1.7.0", "1.7", false},    {"1.7.0.9", "1.7.0", false}, {"1.7.1", "1.7.0", true},
      {"2", "1.99.99", true},     {"1.8.0", "1.7.0", true},    {"1.7.0", "1.7.0", false},
      {"1.6.0", "1.7.0", false},  {"0.3", "0.2.0", true},      {"abc", "0.0.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer_version(c.a, c.b), c.newer) << c.a << " vs " << c.b;
  }
}

// A bundle runs unless its min_loader parses newer than 0.2.0. "letters" parses to 0.0.0 and runs,
// while 0.2.1 and 0.3 are newer and refused.
TEST(VersionText, MinLoaderAgainstLoader020) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true}, {"0.2.0", true}, {"0.2", true},  {"0.1.9", true},
      {"letters", true},    {"0.2.1", false}, {"0.3", false}, {"0.3.0", false},
  };
  for (const auto& [min_loader, runs] : cases) {
    EXPECT_EQ(bundle::loader_meets_min_loader(min_loader), runs) << min_loader.value_or("(absent)");
  }
}

}  // namespace
