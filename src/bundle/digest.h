// SHA-256 digest text of a byte string, as written in a manifest's "files".
#pragma once

#include <string>
#include <string_view>

namespace bundle {

// The 64 lowercase hexadecimal characters of the SHA-256 digest of `bytes`.
std::string sha256_hex(std::string_view bytes);

}  // namespace bundle
