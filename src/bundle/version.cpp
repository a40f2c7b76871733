// Version text rule, parsing, comparison and the min_loader rule.
#include "bundle/version.h"

#include <algorithm>
#include <limits>

#include "bundle/unicode_text.h"
#include "util/loader_version.h"

namespace bundle {
namespace {

// An unsigned 64-bit decimal with an optional leading "+"; anything else counts 0.
std::uint64_t part_value(std::string_view part) {
  // Each part is trimmed first, so " 2" or "2\n" reads as 2.
  part = trim_unicode_white_space(part);
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : part) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // This test keeps value * 10 + digit within kMax: at 1844674407370955161 with digit 6, (kMax -
    // 6) / 10 is 1844674407370955160, which is smaller, so 18446744073709551616 counts 0.
    if (value > (kMax - digit) / 10) return 0;  // does not fit in 64 bits
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

bool is_version_string(std::string_view text) {
  return !text.empty() && text.size() <= 19 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool is_version_folder_name(std::string_view text) {
  return is_version_string(text) && text.find_first_not_of('.') != std::string_view::npos;
}

std::array<std::uint64_t, 3> parse_version(std::string_view text) {
  std::array<std::uint64_t, 3> parts{0, 0, 0};
  std::size_t start = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.', start);
    parts[i] = part_value(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  // std::array compares element by element from the first, so {1, 10, 0} is newer than {1, 9, 9}.
  return parse_version(candidate) > parse_version(current);
}

bool loader_meets_min_loader(const std::optional<std::string>& min_loader) {
  // A min_loader equal to the loader's version passes; only a strictly newer one refuses the
  // bundle.
  return !min_loader || !is_newer_version(*min_loader, vex::LOADER_VERSION);
}

}  // namespace bundle
