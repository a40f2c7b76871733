// Test helpers: temporary folders, Ed25519 key pairs made at test time, signed stored bundles.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace bundle_test {

// A fresh folder under the system temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An Ed25519 key pair generated with OpenSSL (or made from a given 32-byte seed).
class KeyPair {
 public:
  KeyPair();
  explicit KeyPair(const std::string& seed);
  ~KeyPair();
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;

  std::string public_key_raw() const;
  std::string public_key_base64() const;
  std::string sign(std::string_view message) const;  // 64 raw bytes
  std::string sign_base64(std::string_view message) const;
  std::string private_key_pem() const;  // PKCS#8, as `openssl genpkey` writes it

 private:
  void* pkey_;  // EVP_PKEY
};

std::string base64_encode(std::string_view bytes);
std::string from_hex(std::string_view hex);

void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

// Manifest text in the object form the publisher writes.
std::string manifest_json(const std::string& version, const std::optional<std::string>& min_loader,
                          const std::map<std::string, std::string>& digests);

// Writes `files` and a manifest signed by `key` into store/folder (manifest version `version`).
void write_signed_bundle(const std::filesystem::path& store, const std::string& folder,
                         const std::string& version, const std::map<std::string, std::string>& files,
                         const KeyPair& key, const std::optional<std::string>& min_loader = "0.2.0");

// Every path under `root` (links not followed) with its kind and contents, for "unchanged" checks.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

}  // namespace bundle_test
