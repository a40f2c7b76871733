// Strict base64 decoding and the Unicode helpers used around it.
#include <gtest/gtest.h>

#include "bundle/base64.h"
#include "bundle/unicode_text.h"

namespace {

// Each row pairs an input with its decoded bytes, or nullopt where it must be rejected: missing or
// extra padding, nonzero leftover bits, "=" before the end, any white space and the URL-safe
// alphabet all fail.
TEST(Base64, Table) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"", std::string()},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
      {"Zg", std::nullopt},        // padding missing
      {"Zg=", std::nullopt},
      {"Zg===", std::nullopt},     // extra padding
      {"Zm9v====", std::nullopt},
      {"Zh==", std::nullopt},      // unused bits not zero
      {"Zm9=", std::nullopt},
      {"Zm=v", std::nullopt},      // "=" inside
      {"Zm9v\n", std::nullopt},    // line break
      {" Zm9v", std::nullopt},
      {"Zm 9v", std::nullopt},
      {"Zm-_", std::nullopt},      // URL-safe alphabet
      {"====", std::nullopt},
      {"Z===", std::nullopt},
  };
  // The input is printed in quotes so that a failing row with a leading space or a trailing
  // newline stays visible.
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(bundle::base64_decode(text), expected) << '"' << text << '"';
  }
}

// Trimming removes NEL, NBSP and ideographic space from both ends but keeps a byte-order mark, a
// zero-width space and inner line breaks; an invalid byte such as 0xFF stays as content.
TEST(UnicodeText, TrimAndValidate) {
  const std::pair<std::string, std::string> trims[] = {
      {"1.8.0\r\n", "1.8.0"},
      {" \t1.8.0 \t", "1.8.0"},
      {"\xC2\x85\xC2\xA0" "1.8.0\xE3\x80\x80\x0B\x0C", "1.8.0"},   // NEL, NBSP, ideographic space
      {"\xEF\xBB\xBF" "1.8.0", "\xEF\xBB\xBF" "1.8.0"},             // a byte-order mark stays
      {"1.8.0\n1.9.0\n", "1.8.0\n1.9.0"},
      {"\xE2\x80\x8B" "1", "\xE2\x80\x8B" "1"},                     // zero-width space is no space
      {"   ", ""},
      {"1\xFF ", "1\xFF"},
  };
  for (const auto& [in, out] : trims) EXPECT_EQ(bundle::trim_unicode_white_space(in), out);

  // Rejected here are overlong forms, surrogates, code points above the Unicode maximum, truncated
  // sequences and lone continuation bytes.
  const std::pair<std::string, bool> utf8[] = {
      {"plain", true},          {"\xC3\xA9", true},         {"\xF0\x9F\x9A\x97", true},
      {"\xFF", false},          {"\xC0\xAF", false},        {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false}, {"\xE3\x80", false},     {"\x80", false},
  };
  for (const auto& [text, valid] : utf8) EXPECT_EQ(bundle::is_valid_utf8(text), valid);
}

}  // namespace
