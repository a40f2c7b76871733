// Capped reads of whole regular files, where anything that goes wrong reads as no content.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vex {

// Passes the file's bytes to `sink` in order, a chunk at a time. False, possibly after some
// chunks, when the file is missing, cannot be opened, is not a regular file (a link to a regular
// file is followed), fails on read (EIO, ENODEV and the like) or is longer than `max_bytes`; a
// file longer than that by its size is refused before any read. Never blocks on a pipe or
// device; the file is closed on every path.
bool read_regular_file_chunks(const std::filesystem::path& path, std::size_t max_bytes,
                              const std::function<void(std::string_view)>& sink);

// The file's bytes, or absent for the same reasons.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace vex
