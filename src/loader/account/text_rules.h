// Rules for the texts that the page hands to the account commands.
#pragma once

#include <algorithm>
#include <string_view>

namespace loader {

// True when the text holds NUL, another C0 control character (U+0001 to U+001F) or DEL: such a
// text could cut a C string short or add a header line.
inline bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace loader
