// Ed25519 check of "manifest.json" bytes against the text of "manifest.sig".
#pragma once

#include <string_view>

#include "util/outcome.h"

namespace bundle {

inline constexpr const char* BAD_PUBLIC_KEY = "bad public key";
inline constexpr const char* BAD_SIGNATURE = "bad signature";
inline constexpr const char* SIGNATURE_MISMATCH =
    "The update's signature didn't match. It was ignored.";

// MANIFEST_PUBLIC_KEY: the base64 key compiled in (VEXMORA_MANIFEST_PUBLIC_KEY).
std::string_view manifest_public_key();

// Checks with the key compiled in (VEXMORA_MANIFEST_PUBLIC_KEY), decoded afresh every call.
// The error is one of the three texts above.
vex::Outcome<vex::Unit> verify_manifest_signature(std::string_view manifest_bytes,
                                                  std::string_view signature_text);

// The same check with an explicit base64 public key (32 raw bytes once decoded).
vex::Outcome<vex::Unit> verify_manifest_signature(std::string_view public_key_base64,
                                                  std::string_view manifest_bytes,
                                                  std::string_view signature_text);

}  // namespace bundle
