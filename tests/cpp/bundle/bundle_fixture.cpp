// Test helpers for the bundle tests: temporary folders, OpenSSL key pairs, signed bundles.
#include "bundle_fixture.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bundle/digest.h"

namespace bundle_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the trailing six X characters in place, so the pattern must be a writable
  // buffer, and the created folder's name is read back from it.
  std::string pattern = (fs::temp_directory_path() / "vexmora-bundle-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload reports failures through ec instead of throwing, so the destructor
  // does not throw when the folder is already gone or cannot be removed.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

KeyPair::KeyPair() : pkey_(nullptr) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY* pkey = nullptr;
  // Any failing step lands here. Freeing a null context is allowed, so this one branch also covers
  // a failed EVP_PKEY_CTX_new_id.
  if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &pkey) != 1) {
    EVP_PKEY_CTX_free(ctx);
    throw std::runtime_error("Ed25519 key generation failed");
  }
  EVP_PKEY_CTX_free(ctx);
  pkey_ = pkey;
}

// OpenSSL takes the raw Ed25519 private seed and derives the public half from it. A seed of the
// wrong length gives null, and the constructor throws.
KeyPair::KeyPair(const std::string& seed)
    : pkey_(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char*>(seed.data()),
                                         seed.size())) {
  if (!pkey_) throw std::runtime_error("bad Ed25519 seed");
}

// pkey_ is owned here, and copying is deleted, so it is freed exactly once.
KeyPair::~KeyPair() { EVP_PKEY_free(static_cast<EVP_PKEY*>(pkey_)); }

std::string KeyPair::public_key_raw() const {
  // An Ed25519 public key is 32 bytes, so the buffer is sized up front and length tells OpenSSL
  // how much room it has.
  std::string raw(32, '\0');
  std::size_t length = raw.size();
  EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(pkey_),
                              reinterpret_cast<unsigned char*>(raw.data()), &length);
  return raw;
}

std::string KeyPair::public_key_base64() const { return base64_encode(public_key_raw()); }

std::string KeyPair::sign(std::string_view message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::string sig(64, '\0');
  std::size_t length = sig.size();
  // Ed25519 hashes the message itself, so no digest is named and signing must be the one-shot
  // EVP_DigestSign rather than update calls. The result fills the 64-byte buffer.
  const bool ok =
      ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(pkey_)) == 1 &&
      EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  // The context is freed before the check, so a throw leaves nothing allocated.
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("Ed25519 signing failed");
  return sig;
}

std::string KeyPair::sign_base64(std::string_view message) const { return base64_encode(sign(message)); }

std::string KeyPair::private_key_pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  std::string pem;
  if (bio && PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(pkey_), nullptr, nullptr, 0,
                                      nullptr, nullptr) == 1) {
    char* data = nullptr;
    // The data pointer belongs to the memory BIO, so its bytes are copied into pem before
    // BIO_free.
    const long length = BIO_get_mem_data(bio, &data);
    pem.assign(data, static_cast<std::size_t>(length));
  }
  BIO_free(bio);
  // An empty string stands for any failure: no BIO, a failed write or no data.
  if (pem.empty()) throw std::runtime_error("cannot write the private key");
  return pem;
}

std::string base64_encode(std::string_view bytes) {
  // EVP_EncodeBlock writes four characters per started group of three bytes, plus a closing NUL.
  // For a 32-byte key that is 4 * 11 + 1 = 45 bytes of room.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  // The returned count leaves out the NUL. A 32-byte key ends as 44 characters with one = of
  // padding, and a 64-byte signature ends as 88.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string from_hex(std::string_view hex) {
  std::string out;
  // Two digits are read per step. With an odd length, the last digit is left out.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

void write_file(const fs::path& path, std::string_view bytes) {
  // Parent folders are created first, so callers can write nested names such as
  // store/1.8.0/js/app.js in one call.
  fs::create_directories(path.parent_path());
  // Binary mode keeps bytes such as CR LF exactly as given, which the digest and signature checks
  // depend on.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checking the stream state after the write covers both a failed open and a failed write.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  // Binary mode returns the exact bytes, so text read back compares equal to what write_file
  // stored.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string manifest_json(const std::string& version, const std::optional<std::string>& min_loader,
                          const std::map<std::string, std::string>& digests) {
  // The text is built by hand with two-space indents, and names and values go in unescaped, so
  // callers pass ones that need no JSON escaping. With version 1, no min_loader and no files, the
  // result is {\n  "version": "1",\n  "min_loader": null,\n  "files": {}\n}\n.
  std::string text = "{\n  \"version\": \"" + version + "\",\n  \"min_loader\": ";
  text += min_loader ? "\"" + *min_loader + "\"" : std::string("null");
  text += ",\n  \"files\": {";
  bool first = true;
  // The map yields names in byte order, so the same inputs always give the same text and therefore
  // the same signature.
  for (const auto& [name, digest] : digests) {
    text += first ? "\n" : ",\n";
    text += "    \"" + name + "\": \"" + digest + "\"";
    first = false;
  }
  // With no files, the closing brace of files sits on the same line as its opening brace.
  text += first ? "}\n}\n" : "\n  }\n}\n";
  return text;
}

void write_signed_bundle(const fs::path& store, const std::string& folder, const std::string& version,
                         const std::map<std::string, std::string>& files, const KeyPair& key,
                         const std::optional<std::string>& min_loader) {
  std::map<std::string, std::string> digests;
  // Each digest is taken from the very bytes written, so the manifest matches the folder.
  for (const auto& [name, bytes] : files) {
    write_file(store / folder / name, bytes);
    digests[name] = bundle::sha256_hex(bytes);
  }
  const std::string manifest = manifest_json(version, min_loader, digests);
  write_file(store / folder / "manifest.json", manifest);
  // The signature covers the exact manifest text written above, and its Base64 form is followed by
  // one line break.
  write_file(store / folder / "manifest.sig", key.sign_base64(manifest) + "\n");
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> result;
  // Directory links are not entered by default, so a link to a folder is recorded rather than
  // walked.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    // The link test comes first because is_directory follows links and would record a link to a
    // folder as dir.
    if (it->is_symlink()) {
      result[rel] = "link:" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      result[rel] = "dir";
    } else {
      // The prefixes keep kinds apart, so a file holding the text dir never equals a folder.
      result[rel] = "file:" + read_file(it->path());
    }
  }
  return result;
}

}  // namespace bundle_test
