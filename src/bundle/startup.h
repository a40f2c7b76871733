// Start-up choice between the built-in bundle and the stored bundle named in "current".
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bundle/state.h"

namespace bundle {

// True when KVQ_BUILT_IN is set to valid UTF-8 (the empty value included).
bool built_in_forced_by_environment();

// Largest "current" read: a version text has at most 19 characters, which leaves room for
// white space around it.
inline constexpr std::size_t MAX_CURRENT_BYTES = 64;

// The text of bundles_dir/"current" trimmed of Unicode White_Space at both ends; absent when
// it is missing, unreadable, longer than MAX_CURRENT_BYTES or not valid UTF-8.
std::optional<std::string> read_current_version(const std::filesystem::path& bundles_dir);

// The initial running bundle: the built-in version, unless `built_in_forced` is false and the
// stored bundle named in "current" loads and is newer than the built-in version.
// Never fails and never changes the store.
RunningBundle choose_running_bundle(const std::filesystem::path& bundles_dir, bool built_in_forced);

// The same choice, checking signatures with an explicit base64 public key.
RunningBundle choose_running_bundle(const std::filesystem::path& bundles_dir, bool built_in_forced,
                                    std::string_view public_key_base64);

}  // namespace bundle
