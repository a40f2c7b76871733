// Reads a command's arguments out of the page's JSON argument object, one argument kind each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/outcome.h"

namespace loader {

// A refusal names the command and the key and says what was wrong with the value; it is the
// error text the page's call is rejected with. Keys the command does not ask for are ignored,
// and an argument value that is not a JSON object counts as having no keys.
class Args {
 public:
  Args(const nlohmann::json& object, std::string_view command);

  // A JSON string, the empty one included. Absent or any other type is refused.
  vex::Outcome<std::string> text(std::string_view key) const;
  // Absent or null: none. Otherwise a JSON string.
  vex::Outcome<std::optional<std::string>> optional_text(std::string_view key) const;
  // Absent or null: none. Otherwise a JSON number written as an integer within range; a
  // negative number, one written with a fraction or an exponent (38400.0, 1e3) or any other
  // type is refused.
  vex::Outcome<std::optional<std::uint32_t>> optional_u32(std::string_view key) const;
  vex::Outcome<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;

 private:
  const nlohmann::json* find(std::string_view key) const;
  vex::Error refuse(std::string_view key, std::string_view reason) const;
  vex::Outcome<std::optional<std::uint64_t>> optional_unsigned(std::string_view key,
                                                               std::uint64_t max) const;

  const nlohmann::json& object_;
  std::string_view command_;
};

}  // namespace loader
