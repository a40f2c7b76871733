// Parsing JSON with a limit on nesting, so a deeply nested text is refused as soon as it goes
// too deep instead of being built in memory.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shell {

struct LimitedJson {
  enum class Status { Ok, Invalid, TooDeep };
  Status status = Status::Invalid;
  nlohmann::json value;  // discarded unless status is Ok
};

// Parses `text` as one JSON value whose objects and arrays nest at most `max_depth` deep (a
// flat object is 1 deep). Parsing stops at the first object or array beyond that depth.
LimitedJson parse_json_with_depth_limit(std::string_view text, std::size_t max_depth);

}  // namespace shell
