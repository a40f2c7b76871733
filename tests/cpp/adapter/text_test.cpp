// Lossy UTF-8 decoding, white-space trimming and full case mapping of the adapter module.
#include <gtest/gtest.h>

#include "adapter/text.h"

using adapter::decode_utf8_lossy;

TEST(DecodeUtf8Lossy, ReplacesEachMaximalInvalidSequenceOnce) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"41 00\r>", "41 00\r>"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x9A\x97", "\xF0\x9F\x9A\x97"},
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xE2\x82" "A", fffd + "A"},              // truncated three-byte sequence: one replacement
      {"\xC0\xAF", fffd + fffd},                  // overlong form: both bytes invalid
      {"\xED\xA0\x80", fffd + fffd + fffd},       // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xE2\x82", fffd},                         // cut at the end
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(adapter::trim_white_space(" \t\r\nELM327 v1.5\r\r"), "ELM327 v1.5");
  EXPECT_EQ(adapter::trim_white_space("\xC2\xA0" "a b\xE3\x80\x80"), "a b");
  EXPECT_EQ(adapter::trim_white_space(" \r\n "), "");
  EXPECT_EQ(adapter::trim_white_space("\xC3\xA9"), "\xC3\xA9");
}

TEST(CaseMapping, UsesFullUnicodeMapping) {
  EXPECT_EQ(adapter::to_upper("stra\xC3\x9F" "e v1.5"), "STRASSE V1.5");
  EXPECT_EQ(adapter::to_lower("COM3 \xC3\x84"), "com3 \xC3\xA4");
}
