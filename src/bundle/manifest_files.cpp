// The size rules of a manifest and its signature, and the signature file's reading rule.
#include "bundle/manifest_files.h"

#include "bundle/signature.h"
#include "bundle/unicode_text.h"

namespace bundle {

vex::Outcome<vex::Unit> check_manifest_size(std::string_view manifest_bytes) {
  if (manifest_bytes.size() > MAX_MANIFEST_BYTES) return vex::fail(MANIFEST_TOO_LARGE);
  return vex::Unit{};
}

vex::Outcome<std::string_view> signature_text_of(std::string_view file_bytes) {
  if (!is_valid_utf8(file_bytes)) return vex::fail(BAD_SIGNATURE_FILE);
  const std::string_view text = trim_unicode_white_space(file_bytes);
  if (text.size() > MAX_SIGNATURE_BYTES) return vex::fail(BAD_SIGNATURE);
  return text;
}

}  // namespace bundle
