// Strict standard base64 decoding, as used for the signing key and "manifest.sig".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bundle {

// Decodes standard-alphabet base64 with canonical "=" padding and zero unused bits. Any other
// character (white space included), a length not a multiple of four or misplaced padding
// gives an absent result. The decoded bytes are returned in a std::string.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace bundle
