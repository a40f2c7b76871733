// SHA-256 digest text of a byte string or a file, as written in a manifest's "files".
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bundle {

// The 64 lowercase hexadecimal characters of the SHA-256 digest of `bytes`.
std::string sha256_hex(std::string_view bytes);

// The same digest of a regular file, read as a stream; absent when the file cannot be read as
// `read_regular_file_chunks` allows (missing, not regular, longer than `max_bytes`).
std::optional<std::string> sha256_hex_of_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace bundle
