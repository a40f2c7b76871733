// libFuzzer target: the manifest reader and the strict base64 decoder, each checked against a reference.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bundle/base64.h"
#include "bundle/manifest.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// A decoded text is canonical, so encoding the bytes again must give the input back.
void check_base64(std::string_view text) {
  const auto decoded = bundle::base64_decode(text);
  if (!decoded) return;
  std::string encoded(4 * ((decoded->size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(decoded->data()),
                                static_cast<int>(decoded->size()));
  encoded.resize(static_cast<std::size_t>(n));
  check(encoded == text);
}

// A manifest that reads must also be valid JSON to the library's own tree reader, with the
// same version, min_loader and files (a repeated file name keeps its last value in both).
void check_manifest(std::string_view bytes) {
  const auto manifest = bundle::parse_manifest(bytes);
  if (!manifest) return;
  const auto tree = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  check(!tree.is_discarded());
  const bool array_form = tree.is_array();
  check(array_form ? tree.size() == 3 : tree.is_object());
  const auto& version = array_form ? tree[0] : tree.at("version");
  const auto& files = array_form ? tree[2] : tree.at("files");
  check(version.get<std::string>() == manifest->version);
  check(files.is_object() && files.size() == manifest->files.size());
  for (const auto& [name, digest] : files.items()) check(manifest->files.at(name) == digest.get<std::string>());
  const nlohmann::json* min_loader = nullptr;
  if (array_form) {
    min_loader = &tree[1];
  } else if (tree.contains("min_loader")) {
    min_loader = &tree.at("min_loader");
  }
  if (min_loader && !min_loader->is_null()) {
    check(manifest->min_loader == min_loader->get<std::string>());
  } else {
    check(!manifest->min_loader);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_manifest(input);
  check_base64(input);
  return 0;
}
