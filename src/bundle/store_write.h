// Writing into the bundle store: the download folder, its files and the "current" pointer.
// Every failure is the system's text for it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/outcome.h"

namespace bundle {

// Removes `path` with everything in it; a link is removed as a link. Failures are ignored.
void remove_tree(const std::filesystem::path& path);

// Creates the folder `path` (its parents when missing); the folder itself must not exist yet.
vex::Outcome<vex::Unit> create_fresh_folder(const std::filesystem::path& path);

// Writes `bytes` to `name` inside `folder`, creating the folders that lead to it ("/"
// separates them). Every folder and the file are created new or must be real folders: an
// existing link is never followed. A name ending in "/" or "/." names a folder where the store
// would read it and is refused. The file is flushed to disk before this returns.
vex::Outcome<vex::Unit> write_new_file(const std::filesystem::path& folder, std::string_view name,
                                       std::string_view bytes);

// Replaces bundles_dir/"current" with exactly `version`: written to a new temporary file in
// the same folder, flushed, then renamed over the old one, so "current" is always whole.
vex::Outcome<vex::Unit> write_current(const std::filesystem::path& bundles_dir,
                                      std::string_view version);

}  // namespace bundle
