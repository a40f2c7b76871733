// SHA-256 through OpenSSL, written as lowercase hexadecimal.
#include "bundle/digest.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "bundle/file_read.h"

namespace bundle {

namespace {

// Each byte becomes two digits, high nibble first. For example, 0x3A gives "3a".
std::string to_hex(const unsigned char* digest, unsigned int length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // One-shot digest. For SHA-256, length comes back as 32, which to_hex turns into 64 characters.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    // Only an exhausted allocator gets here; there is no digest text to give.
    throw std::runtime_error("SHA-256 failed");
  }
  return to_hex(digest, length);
}

std::optional<std::string> sha256_hex_of_file(const std::filesystem::path& path, std::size_t max_bytes) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  // hashed turns false at the first failed update, and later chunks are then not fed to the
  // context.
  bool hashed = true;
  const bool read = vex::read_regular_file_chunks(path, max_bytes, [&](std::string_view chunk) {
    if (hashed) hashed = EVP_DigestUpdate(ctx.get(), chunk.data(), chunk.size()) == 1;
  });
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A refused or failed read, a failed update or a failed final step all give no digest, so a
  // digest of part of the file is never returned.
  if (!read || !hashed || EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::nullopt;
  return to_hex(digest, length);
}

}  // namespace bundle
