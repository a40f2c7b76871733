// Reads a whole regular file; used for manifests, signatures, bundle files and "current".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace bundle {

// The file's bytes, or absent when it is missing, unreadable or not a regular file (a link
// to a regular file is followed). Never blocks on a pipe or device.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace bundle
