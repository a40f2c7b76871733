// Argument kinds of the command table: text, optional text, optional unsigned integers.
#include "loader/args.h"

#include <limits>

namespace loader {

namespace {

// "a string", "an object", "null", ...: the JSON type of a refused value, for the refusal text.
std::string described_type(const nlohmann::json& value) {
  // The order matters: floats are caught first, then signed integers, which are negative here
  // because the parser stores non-negative integers as unsigned. Any number left over is then
  // plain "a number".
  if (value.is_null()) return "null";
  if (value.is_number_float()) return "a number with a fraction or an exponent";
  if (value.is_number_integer() && !value.is_number_unsigned()) return "a negative number";
  if (value.is_number()) return "a number";
  std::string name = value.type_name();
  // The article follows the type name's first letter: "object" gives "an object", "string" gives
  // "a string".
  bool vowel = !name.empty() && std::string_view("aeiou").find(name[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + name;
}

}  // namespace

// object_ is a reference and command_ a view, so the JSON and the command text must outlive this
// Args.
Args::Args(const nlohmann::json& object, std::string_view command)
    : object_(object), command_(command) {}

const nlohmann::json* Args::find(std::string_view key) const {
  // An array or a string finds nothing, so every key of such a value reads as absent.
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

vex::Error Args::refuse(std::string_view key, std::string_view reason) const {
  std::string text = "Invalid argument \"";
  // For example, key "baud", command "adapter_open" and reason "missing" give: Invalid argument
  // "baud" of the command "adapter_open": missing.
  text.append(key).append("\" of the command \"").append(command_).append("\": ").append(reason);
  text.push_back('.');
  return vex::fail(std::move(text));
}

vex::Outcome<std::string> Args::text(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr) return refuse(key, "missing");
  if (!value->is_string()) return refuse(key, "expected a string, got " + described_type(*value));
  return value->get<std::string>();
}

vex::Outcome<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  const nlohmann::json* value = find(key);
  // A null is treated exactly like a missing key.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) {
    return refuse(key, "expected a string or null, got " + described_type(*value));
  }
  return std::optional<std::string>(value->get<std::string>());
}

vex::Outcome<std::optional<std::uint64_t>> Args::optional_unsigned(std::string_view key,
                                                                   std::uint64_t max) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr || value->is_null()) return std::optional<std::uint64_t>();
  // With max 4294967295 and the value 4294967296, the refusal reads "expected an integer from 0 to
  // 4294967295 or null, got 4294967296".
  std::string expected = "expected an integer from 0 to " + std::to_string(max) + " or null, got ";
  // The JSON reader keeps integers written without fraction or exponent as integers (unsigned
  // when not negative); everything else written as a number is a float.
  if (value->is_number_unsigned()) {
    std::uint64_t number = value->get<std::uint64_t>();
    if (number > max) return refuse(key, expected + std::to_string(number));
    return std::optional<std::uint64_t>(number);
  }
  // The parser keeps "-0" as a signed integer, so a zero written with a minus sign is accepted as
  // 0. Every other negative integer falls through to the refusal.
  if (value->is_number_integer() && value->get<std::int64_t>() == 0) {
    return std::optional<std::uint64_t>(0);  // "-0"
  }
  return refuse(key, expected + described_type(*value));
}

vex::Outcome<std::optional<std::uint32_t>> Args::optional_u32(std::string_view key) const {
  auto number = optional_unsigned(key, std::numeric_limits<std::uint32_t>::max());
  // The error is passed on in a new outcome because the value types differ.
  if (!number) return vex::fail(number.error());
  if (!number.value()) return std::optional<std::uint32_t>();
  // The cast loses nothing, because optional_unsigned already refused anything above the u32
  // maximum.
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*number.value()));
}

vex::Outcome<std::optional<std::uint64_t>> Args::optional_u64(std::string_view key) const {
  // The full u64 range, so only the sign, the way the number is written and the type can be
  // refused.
  return optional_unsigned(key, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace loader
