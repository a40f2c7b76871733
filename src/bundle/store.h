// The bundle store on disk: loading and fully verifying one stored bundle, and clean-up.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "bundle/manifest.h"
#include "bundle/manifest_files.h"

namespace bundle {

// A stored bundle that passed every check: signature, version/folder match, min_loader and
// every listed file's digest.
struct StoredBundle {
  std::filesystem::path dir;  // bundles_dir / version
  Manifest manifest;
};

// Loads the bundle of folder `version` in the store, checking the signature with the key
// compiled in. Absent on any failure, silently (a file over the limits of manifest_files.h or
// an exhausted allocator included); never changes anything on disk; takes no lock. Listed
// files are hashed as streams.
std::optional<StoredBundle> load_stored_bundle(const std::filesystem::path& bundles_dir,
                                               std::string_view version);

// The same load, checking the signature with an explicit base64 public key.
std::optional<StoredBundle> load_stored_bundle(const std::filesystem::path& bundles_dir,
                                               std::string_view version,
                                               std::string_view public_key_base64);

// The ending of a version's download folder in the store: "1.8.0.part" while 1.8.0 downloads.
inline constexpr std::string_view DOWNLOAD_FOLDER_SUFFIX = ".part";

// Removes every folder of the store (a link to a folder included, as a link) that the loader
// makes there, a version's folder or that name followed by DOWNLOAD_FOLDER_SUFFIX, unless its
// name is in `keep`. Any other entry, file or folder, is never touched: the store folder may be
// a link to a folder where the user keeps other things. Every failure is ignored.
void prune_bundles(const std::filesystem::path& bundles_dir, const std::set<std::string>& keep);

}  // namespace bundle
