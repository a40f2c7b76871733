// Version texts: the text rule, parsing into three numbers, comparison and the min_loader rule.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bundle {

// 1 to 19 characters, each an ASCII digit or ".". A text of dots alone passes.
bool is_version_string(std::string_view text);

// A version that may name a folder of the store: the text rule, and not made only of dots
// ("." and ".." would address the store itself or its parent).
bool is_version_folder_name(std::string_view text);

// Major, minor and patch; a missing, empty or unreadable part counts 0.
std::array<std::uint64_t, 3> parse_version(std::string_view text);

// True when `candidate` is strictly greater than `current` as (major, minor, patch).
bool is_newer_version(std::string_view candidate, std::string_view current);

// True when a bundle with this min_loader may run on this loader (vex::LOADER_VERSION).
bool loader_meets_min_loader(const std::optional<std::string>& min_loader);

}  // namespace bundle
