// The start-up choice of the running bundle: built in, or the stored one named in "current".
#include "bundle/startup.h"

#include <cstdlib>

#include "bundle/built_in.h"
#include "bundle/file_read.h"
#include "bundle/manifest_key_config.h"
#include "bundle/store.h"
#include "bundle/unicode_text.h"
#include "bundle/version.h"

namespace bundle {

bool built_in_forced_by_environment() {
  const char* value = std::getenv("KVQ_BUILT_IN");
  return value != nullptr && is_valid_utf8(value);
}

std::optional<std::string> read_current_version(const std::filesystem::path& bundles_dir) {
  const auto text = vex::read_regular_file(bundles_dir / "current", MAX_CURRENT_BYTES);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  // Copies the trimmed view into a string of its own, since the view points into `text`, a local
  // that ends with this call.
  return std::string(trim_unicode_white_space(*text));
}

RunningBundle choose_running_bundle(const std::filesystem::path& bundles_dir, bool built_in_forced,
                                    std::string_view public_key_base64) {
  // Starts as the built-in choice, so each early return below, and the final one when nothing
  // replaces it, yields the built-in version with no stored bundle.
  RunningBundle running{built_in_version(), std::nullopt};
  if (built_in_forced) return running;
  try {
    const auto name = read_current_version(bundles_dir);
    if (!name) return running;
    auto stored = load_stored_bundle(bundles_dir, *name, public_key_base64);
    // An equal version keeps the built-in bundle: with built-in 1.8.0, a stored 1.8.0 compares
    // equal and is not newer, so only a stored 1.8.1 or later replaces it.
    if (!stored || !is_newer_version(stored->manifest.version, running.version)) return running;
    // The version is copied before the move on the next line, which leaves the contents of
    // `stored` moved-from.
    running.version = stored->manifest.version;
    running.stored = std::move(stored);
  } catch (...) {
    // Whatever goes wrong with the stored bundle, the built-in one runs.
    return RunningBundle{built_in_version(), std::nullopt};
  }
  return running;
}

RunningBundle choose_running_bundle(const std::filesystem::path& bundles_dir, bool built_in_forced) {
  return choose_running_bundle(bundles_dir, built_in_forced, VEXMORA_MANIFEST_PUBLIC_KEY);
}

}  // namespace bundle
