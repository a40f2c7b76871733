// Parsing JSON with limits on nesting and on the number of values, so a text that goes too deep
// or holds too many values is refused as soon as it passes the limit instead of being built in
// memory.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shell {

struct JsonLimits {
  std::size_t max_depth;   // a flat object is 1 deep
  std::size_t max_values;  // every object, array, string, number, true, false and null counts
};

struct LimitedJson {
  enum class Status { Ok, Invalid, TooDeep, TooMany };
  Status status = Status::Invalid;
  nlohmann::json value;  // discarded unless status is Ok
};

// Parses `text` as one JSON value within `limits`. Parsing stops at the first object or array
// beyond the depth and at the first value beyond the count.
LimitedJson parse_json_with_limits(std::string_view text, JsonLimits limits);

}  // namespace shell
