// UTF-8 validation and Unicode White_Space trimming for "current", "manifest.sig" and versions.
#pragma once

#include <string_view>

namespace bundle {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` without leading and trailing Unicode White_Space characters. Bytes that are not
// well-formed UTF-8 count as non-space.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace bundle
