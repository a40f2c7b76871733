// Loading one stored bundle with every check, and removing stale folders of the store.
#include "bundle/store.h"

#include <system_error>

#include "bundle/digest.h"
#include "bundle/file_read.h"
#include "bundle/manifest_key_config.h"
#include "bundle/names.h"
#include "bundle/signature.h"
#include "bundle/version.h"

namespace bundle {

namespace fs = std::filesystem;

namespace {

std::optional<StoredBundle> load_checked(const fs::path& bundles_dir, std::string_view version,
                                         std::string_view public_key_base64) {
  // The name becomes a path component: digits and dots only, and never "." or "..".
  if (!is_version_folder_name(version)) return std::nullopt;
  const fs::path dir = bundles_dir / fs::path(std::string(version));

  const auto manifest_bytes = vex::read_regular_file(dir / "manifest.json", MAX_MANIFEST_BYTES);
  if (!manifest_bytes) return std::nullopt;
  const auto signature_file = vex::read_regular_file(dir / "manifest.sig", MAX_SIGNATURE_FILE_BYTES);
  if (!signature_file) return std::nullopt;
  const auto signature_text = signature_text_of(*signature_file);
  if (!signature_text) return std::nullopt;
  if (!verify_manifest_signature(public_key_base64, *manifest_bytes, signature_text.value())) {
    return std::nullopt;
  }

  auto manifest = parse_manifest(*manifest_bytes);
  if (!manifest || manifest->version != version) return std::nullopt;
  if (!loader_meets_min_loader(manifest->min_loader)) return std::nullopt;

  for (const auto& [name, digest] : manifest->files) {
    if (!is_safe_file_name(name)) return std::nullopt;
    const auto actual = sha256_hex_of_file(dir / name, MAX_BUNDLE_FILE_BYTES);
    if (!actual || *actual != digest) return std::nullopt;
  }
  return StoredBundle{dir, std::move(*manifest)};
}

// The folders the loader makes in its store: a version's folder and its download folder.
bool is_store_folder_name(std::string_view name) {
  if (name.ends_with(DOWNLOAD_FOLDER_SUFFIX)) name.remove_suffix(DOWNLOAD_FOLDER_SUFFIX.size());
  return is_version_folder_name(name);
}

}  // namespace

std::optional<StoredBundle> load_stored_bundle(const fs::path& bundles_dir,
                                               std::string_view version,
                                               std::string_view public_key_base64) {
  try {
    return load_checked(bundles_dir, version, public_key_base64);
  } catch (...) {
    // An allocation failure (or any other) while checking means only that the bundle is
    // not used.
    return std::nullopt;
  }
}

std::optional<StoredBundle> load_stored_bundle(const fs::path& bundles_dir,
                                               std::string_view version) {
  return load_stored_bundle(bundles_dir, version, VEXMORA_MANIFEST_PUBLIC_KEY);
}

void prune_bundles(const fs::path& bundles_dir, const std::set<std::string>& keep) {
  std::error_code ec;
  fs::directory_iterator it(bundles_dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;  // the listing broke off; what is left waits for the next clean-up
    const fs::path path = it->path();
    const std::string name = path.filename().string();
    // Only what the loader makes here goes; anything else is somebody else's.
    if (!is_store_folder_name(name) || keep.count(name) != 0) continue;

    std::error_code status_ec;
    const fs::file_status target = fs::status(path, status_ec);  // follows a link
    if (status_ec || !fs::is_directory(target)) continue;      // files and dangling links stay

    // remove_all on a link removes the link itself; inside a folder it never follows links.
    std::error_code remove_ec;
    fs::remove_all(path, remove_ec);
  }
}

}  // namespace bundle
