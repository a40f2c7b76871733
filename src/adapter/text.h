// Text helpers of the adapter module: lossy UTF-8 decoding, white-space trimming, case mapping.
#pragma once

#include <string>
#include <string_view>

namespace adapter {

// Decodes bytes as UTF-8, replacing each maximal invalid sequence with U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Removes leading and trailing Unicode white space from valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);

// Full Unicode case mapping of valid UTF-8 text.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace adapter
