// Capped reads of regular files: manifests, signatures, bundle files and "current".
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bundle {

// Longest bundle file the store can hold: an update download reads at most this much of
// each body, so a longer stored file was never written by the loader.
inline constexpr std::size_t MAX_BUNDLE_FILE_BYTES = 25'000'000;

// Passes the file's bytes to `sink` in order, a chunk at a time. False, possibly after some
// chunks, when the file is missing, unreadable, not a regular file (a link to a regular file
// is followed) or longer than `max_bytes`; a file longer than that by its size is refused
// before any read. Never blocks on a pipe or device; the file is closed on every path.
bool read_regular_file_chunks(const std::filesystem::path& path, std::size_t max_bytes,
                              const std::function<void(std::string_view)>& sink);

// The file's bytes, or absent for the same reasons.
std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::size_t max_bytes = MAX_BUNDLE_FILE_BYTES);

}  // namespace bundle
