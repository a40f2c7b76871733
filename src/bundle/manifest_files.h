// The limits and the reading rule of a bundle's "manifest.json" and "manifest.sig", one set
// for the update check (applied before it downloads any file) and for loading a stored
// bundle, so that whatever the check keeps, start-up and "bundle_apply" load.
#pragma once

#include <cstddef>
#include <string_view>

#include "bundle/file_read.h"
#include "util/outcome.h"

namespace bundle {

// Largest "manifest.json". A manifest of the built-in bundle's 20 files takes about 2 KB, so
// 1 MiB holds thousands of entries.
inline constexpr std::size_t MAX_MANIFEST_BYTES = 1024 * 1024;

// Largest signature text once the white space around it is trimmed; a signature is 88 base64
// characters.
inline constexpr std::size_t MAX_SIGNATURE_BYTES = 4096;

// Largest "manifest.sig" file read from the store: any body the check fetches and keeps (the
// white space around the signature, which the size rule does not count, included).
inline constexpr std::size_t MAX_SIGNATURE_FILE_BYTES = MAX_BUNDLE_FILE_BYTES;

inline constexpr const char* MANIFEST_TOO_LARGE = "The update list is too large.";
inline constexpr const char* BAD_SIGNATURE_FILE = "bad signature file";

// Success when the manifest is at most MAX_MANIFEST_BYTES, else MANIFEST_TOO_LARGE.
vex::Outcome<vex::Unit> check_manifest_size(std::string_view manifest_bytes);

// The signature text of a "manifest.sig": the file must be UTF-8 (else BAD_SIGNATURE_FILE);
// its Unicode White_Space at both ends is trimmed, and what is left must be at most
// MAX_SIGNATURE_BYTES (else "bad signature", as for any text that cannot be a signature).
// The view points into `file_bytes`.
vex::Outcome<std::string_view> signature_text_of(std::string_view file_bytes);

}  // namespace bundle
