// Argument kinds: which JSON values each kind takes, and the refusal texts of the rest.
#include "loader/args.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using nlohmann::json;

namespace {

// What a kind made of one argument: its value written as text ("none" when absent), or the
// refusal text.
template <class T>
std::string shown(const vex::Outcome<std::optional<T>>& got) {
  // A refused outcome becomes "refused: " plus its error text, so each row compares a single
  // string whether the kind accepted or refused.
  if (!got) return "refused: " + got.error();
  // An accepted but absent value shows as "none", which keeps it apart from an empty string, shown
  // as "\"\"".
  if (!got.value()) return "none";
  // if constexpr picks the branch at compile time: strings are quoted, and numbers go through
  // std::to_string, so 38400 shows as "38400". The numeric branch is only compiled for a
  // non-string T.
  if constexpr (std::is_same_v<T, std::string>) {
    return "\"" + *got.value() + "\"";
  } else {
    return std::to_string(*got.value());
  }
}

// Overload for kinds that are required and so never yield an absent value.
std::string shown(const vex::Outcome<std::string>& got) {
  return got ? "\"" + got.value() + "\"" : "refused: " + got.error();
}

// `expected` holds the shown() form of the result, either a quoted value, "none" or "refused: …".
struct Case {
  const char* args;  // the page's argument object as JSON text
  const char* expected;
};

// The text kind accepts any string, the empty one included, and ignores other members. The key
// must match in case ("Msg" counts as missing), and a null document counts as missing. A member
// that is present but null is refused as "got null", unlike the optional kind below.
TEST(ArgsTest, TextTakesAnyStringAndRefusesEverythingElse) {
  const Case cases[] = {
      {R"({"msg":"hello"})", "\"hello\""},
      {R"({"msg":""})", "\"\""},
      {R"({"msg":"x","extra":[1,2]})", "\"x\""},
      {R"({})", "refused: Invalid argument \"msg\" of the command \"app_log\": missing."},
      {R"(null)", "refused: Invalid argument \"msg\" of the command \"app_log\": missing."},
      {R"({"Msg":"x"})", "refused: Invalid argument \"msg\" of the command \"app_log\": missing."},
      {R"({"msg":null})",
       "refused: Invalid argument \"msg\" of the command \"app_log\": expected a string, got null."},
      {R"({"msg":42})",
       "refused: Invalid argument \"msg\" of the command \"app_log\": expected a string, got a number."},
      {R"({"msg":true})",
       "refused: Invalid argument \"msg\" of the command \"app_log\": expected a string, got a boolean."},
      {R"({"msg":["x"]})",
       "refused: Invalid argument \"msg\" of the command \"app_log\": expected a string, got an array."},
      {R"({"msg":{}})",
       "refused: Invalid argument \"msg\" of the command \"app_log\": expected a string, got an object."},
  };
  // The command name given to Args appears in every refusal text, so the same key gives different
  // messages under different commands.
  for (const Case& c : cases) {
    json args = json::parse(c.args);
    EXPECT_EQ(shown(loader::Args(args, "app_log").text("msg")), c.expected) << c.args;
  }
}

// Absent and null both read as none, while an empty string is kept as a value; the refusal names
// "a string or null" as what was expected.
TEST(ArgsTest, OptionalTextTreatsAbsentAndNullAsNone) {
  const Case cases[] = {
      {R"({"token":"abc"})", "\"abc\""},
      {R"({"token":""})", "\"\""},
      {R"({})", "none"},
      {R"({"token":null})", "none"},
      {R"({"token":7})", "refused: Invalid argument \"token\" of the command \"api_request\": "
                         "expected a string or null, got a number."},
  };
  for (const Case& c : cases) {
    json args = json::parse(c.args);
    EXPECT_EQ(shown(loader::Args(args, "api_request").optional_text("token")), c.expected) << c.args;
  }
}

// 4294967295 is the largest value accepted; 4294967296 is refused and its refusal repeats the
// number. 38400.0 and 1e3 have integral values but are still refused because of how they were
// written, and "2500" is not converted from text.
TEST(ArgsTest, Unsigned32TakesOnlyIntegersWithinRange) {
  const std::string refused = "refused: Invalid argument \"baud\" of the command \"adapter_open\": "
                              "expected an integer from 0 to 4294967295 or null, got ";
  const std::pair<const char*, std::string> cases[] = {
      {R"({"baud":38400})", "38400"},
      {R"({"baud":0})", "0"},
      {R"({"baud":4294967295})", "4294967295"},
      {R"({})", "none"},
      {R"({"baud":null})", "none"},
      {R"({"baud":4294967296})", refused + "4294967296."},
      {R"({"baud":-1})", refused + "a negative number."},
      {R"({"baud":38400.0})", refused + "a number with a fraction or an exponent."},
      {R"({"baud":1e3})", refused + "a number with a fraction or an exponent."},
      {R"({"baud":2500.5})", refused + "a number with a fraction or an exponent."},
      {R"({"baud":"2500"})", refused + "a string."},
      {R"({"baud":false})", refused + "a boolean."},
  };
  for (const auto& [text, expected] : cases) {
    json args = json::parse(text);
    EXPECT_EQ(shown(loader::Args(args, "adapter_open").optional_u32("baud")), expected) << text;
  }
}

// 4294967296 is accepted here, so this kind is not capped at 32 bits. Unlike the 32-bit case, the
// value one past the top is not repeated in the refusal; it gets the fraction-or-exponent text
// instead. The unrelated "cmd" member is ignored.
TEST(ArgsTest, Unsigned64TakesOnlyIntegersWithinRange) {
  const std::string refused = "refused: Invalid argument \"timeoutMs\" of the command \"adapter_send\": "
                              "expected an integer from 0 to 18446744073709551615 or null, got ";
  const std::pair<const char*, std::string> cases[] = {
      {R"({"cmd":"0100","timeoutMs":2500})", "2500"},
      {R"({"timeoutMs":18446744073709551615})", "18446744073709551615"},
      {R"({"timeoutMs":4294967296})", "4294967296"},
      {R"({"cmd":"0100"})", "none"},
      {R"({"timeoutMs":null})", "none"},
      // One past the largest value no longer reads as an integer.
      {R"({"timeoutMs":18446744073709551616})", refused + "a number with a fraction or an exponent."},
      {R"({"timeoutMs":-1})", refused + "a negative number."},
      {R"({"timeoutMs":2500.5})", refused + "a number with a fraction or an exponent."},
      {R"({"timeoutMs":2500.0})", refused + "a number with a fraction or an exponent."},
      {R"({"timeoutMs":"2500"})", refused + "a string."},
      {R"({"timeoutMs":[2500]})", refused + "an array."},
  };
  for (const auto& [text, expected] : cases) {
    json args = json::parse(text);
    EXPECT_EQ(shown(loader::Args(args, "adapter_send").optional_u64("timeoutMs")), expected) << text;
  }
}

}  // namespace
