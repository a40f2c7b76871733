// The update check's steps in order: manifest and signature, version rules, then either the
// stored copy or a fresh download that is verified, renamed into place and named in "current".
#include "bundle/update_check.h"

#include <set>

#include "bundle/digest.h"
#include "bundle/manifest.h"
#include "bundle/manifest_files.h"
#include "bundle/names.h"
#include "bundle/signature.h"
#include "bundle/store.h"
#include "bundle/store_write.h"
#include "bundle/version.h"

namespace bundle {

namespace fs = std::filesystem;

std::mutex UPDATE_CHECK_LOCK;

namespace {

// The authority of a plain-http address is exactly a loopback host, with an optional port:
// "http://localhost.example.test/" or "http://localhost@example.test/" begin the same way but
// reach another host.
bool is_loopback_http_address(std::string_view address) {
  constexpr std::string_view scheme = "http://";
  if (!address.starts_with(scheme)) return false;
  std::string_view authority = address.substr(scheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  for (std::string_view host : {"localhost", "127.0.0.1"}) {
    if (!authority.starts_with(host)) continue;
    const std::string_view port = authority.substr(host.size());
    if (port.empty()) return true;
    return port.size() > 1 && port.front() == ':' &&
           port.find_first_not_of("0123456789", 1) == std::string_view::npos;
  }
  return false;
}

}  // namespace

bool is_allowed_channel_address(std::string_view address) {
  const bool allowed_start = address.starts_with("https://") ||
                             address.starts_with("http://localhost") ||
                             address.starts_with("http://127.0.0.1");
  return allowed_start && (address.starts_with("https://") || is_loopback_http_address(address));
}

std::string channel_base(std::string_view address) {
  std::string base(address);
  if (!base.ends_with('/')) base += '/';
  return base;
}

namespace {

std::string base_version(BundleState& state) {
  if (auto pending = state.pending_copy()) return *pending;
  return state.running_copy().version;
}

std::optional<std::string> running_stored_version(BundleState& state) {
  std::lock_guard lock(state.running_mutex);
  if (!state.running.stored) return std::nullopt;
  return state.running.version;
}

// Downloads every file of the manifest into a fresh "<version>.part" folder, adds the
// manifest and its signature exactly as fetched, and renames the folder to the version.
vex::Outcome<vex::Unit> download(const fs::path& bundles_dir, const std::string& base,
                                 const Manifest& manifest, const std::string& manifest_bytes,
                                 const std::string& signature_bytes, const FetchFile& fetch) {
  const fs::path part = bundles_dir / (manifest.version + std::string(DOWNLOAD_FOLDER_SUFFIX));
  remove_tree(part);
  if (auto made = create_fresh_folder(part); !made) return vex::fail(made.error());

  for (const auto& [name, digest] : manifest.files) {
    if (!is_safe_file_name(name)) {
      return vex::fail("The update contains an unsafe file name: " + name);
    }
    auto body = fetch(base + manifest.version + "/" + name);
    if (!body) return vex::fail(body.error());
    if (sha256_hex(body.value()) != digest) {
      return vex::fail(name + " was damaged in download. Will try again later.");
    }
    if (auto written = write_new_file(part, name, body.value()); !written) {
      return vex::fail(written.error());
    }
  }
  if (auto written = write_new_file(part, "manifest.json", manifest_bytes); !written) {
    return vex::fail(written.error());
  }
  if (auto written = write_new_file(part, "manifest.sig", signature_bytes); !written) {
    return vex::fail(written.error());
  }

  const fs::path folder = bundles_dir / manifest.version;
  remove_tree(folder);
  std::error_code error;
  fs::rename(part, folder, error);
  if (error) return vex::fail(error.message());
  return vex::Unit{};
}

}  // namespace

vex::Outcome<std::optional<std::string>> check_for_update(BundleState& state,
                                                          const UpdateChannel& channel) {
  std::lock_guard check_lock(UPDATE_CHECK_LOCK);
  const std::string base_ver = base_version(state);

  if (!is_allowed_channel_address(channel.address)) return vex::fail(NOT_HTTPS);
  const std::string base = channel_base(channel.address);

  // The store's limits and reading rule hold here already: what this check keeps, the store
  // loads.
  auto manifest_bytes = channel.fetch(base + "manifest.json");
  if (!manifest_bytes) return vex::fail(manifest_bytes.error());
  if (auto fits = check_manifest_size(manifest_bytes.value()); !fits) return vex::fail(fits.error());
  auto signature_bytes = channel.fetch(base + "manifest.sig");
  if (!signature_bytes) return vex::fail(signature_bytes.error());
  const auto signature_text = signature_text_of(signature_bytes.value());
  if (!signature_text) return vex::fail(signature_text.error());

  if (auto verified = verify_manifest_signature(channel.public_key_base64, manifest_bytes.value(),
                                                signature_text.value());
      !verified) {
    return vex::fail(verified.error());
  }
  auto manifest = parse_manifest(manifest_bytes.value());
  if (!manifest) return vex::fail("The update list couldn't be read.");
  const std::string version = manifest->version;
  if (!is_version_string(version)) return vex::fail("The update has an invalid version number.");

  // A version of dots alone counts 0.0.0, so it never gets past this test to name a folder.
  if (!is_newer_version(version, base_ver)) return std::optional<std::string>();
  if (!loader_meets_min_loader(manifest->min_loader)) {
    return vex::fail("Version " + version + " needs a newer Tarrowind Diagnostics download.");
  }

  const fs::path& bundles_dir = state.bundles_dir;
  if (load_stored_bundle(bundles_dir, version, channel.public_key_base64)) {
    if (auto written = write_current(bundles_dir, version); !written) {
      return vex::fail(written.error());
    }
  } else {
    if (auto done = download(bundles_dir, base, *manifest, manifest_bytes.value(),
                             signature_bytes.value(), channel.fetch);
        !done) {
      return vex::fail(done.error());
    }
    if (auto written = write_current(bundles_dir, version); !written) {
      return vex::fail(written.error());
    }
    std::set<std::string> keep = {version, base_ver};
    if (auto running = running_stored_version(state)) keep.insert(*running);
    prune_bundles(bundles_dir, keep);
  }

  state.set_pending(version);
  if (channel.announce) channel.announce(version);
  return std::optional<std::string>(version);
}

}  // namespace bundle
