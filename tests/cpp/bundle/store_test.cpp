// Loading a stored bundle: every check, silent refusal, nothing changed on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "bundle/digest.h"
#include "bundle/store.h"
#include "bundle_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace bundle_test;

// Three listed files, one in a nested folder and one holding non-text bytes that start with a NUL.
// The explicit length 7 keeps that NUL, so the digest checks cover nested paths and arbitrary
// bytes.
const std::map<std::string, std::string> kFiles = {
    {"index.html", "<!doctype html><title>v</title>"},
    {"js/app.js", "export const x = 1;\n"},
    {"fonts/Inter-Bold.woff2", std::string("\0\x01\x02woff", 7)},
};

// One load scenario. arrange builds the store with the case's key, name is passed unchanged to the
// loader as the version to open, and loads says whether a bundle must come back.
struct StoreCase {
  const char* what;
  std::function<void(const fs::path& store, const KeyPair& key)> arrange;
  std::string name;  // what "current" would name
  bool loads;
};

// Rewrites the manifest and its detached signature with the given key. A case can then change the
// manifest content yet keep a valid signature, so a refusal comes from the content check and not
// from the signature.
void resign(const fs::path& dir, const std::string& manifest, const KeyPair& key) {
  write_file(dir / "manifest.json", manifest);
  write_file(dir / "manifest.sig", key.sign_base64(manifest));
}

// Maps each file name to the SHA-256 hex digest of its bytes, the form the manifest's file list
// takes; KeepsTheManifestInMemory compares the parsed manifest against it.
std::map<std::string, std::string> digests_of(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> out;
  for (const auto& [name, bytes] : files) out[name] = bundle::sha256_hex(bytes);
  return out;
}

// Upper-cases byte by byte; the cast to unsigned char keeps std::toupper defined for bytes above
// 0x7F.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Every case runs in its own temporary folder with a fresh key, and the store on disk must be
// identical before and after the load, whether it succeeds or fails.
TEST(LoadStoredBundle, Cases) {
  // Folder 1.8.0 holding manifest version 1.8.0 signed by the case key, with the min_loader 0.2.0
  // that KeepsTheManifestInMemory shows is written by default; most failing cases start from it
  // and damage one thing.
  const auto good = [](const fs::path& store, const KeyPair& key) {
    write_signed_bundle(store, "1.8.0", "1.8.0", kFiles, key);
  };
  // Only seven cases expect a bundle: the plain signed bundle, min_loader absent, min_loader
  // 0.2.0, no files, an unlisted extra file, and the manifest and signature file each exactly at
  // their size limit.
  const StoreCase cases[] = {
      {"signed bundle", good, "1.8.0", true},
      {"min_loader absent", [](auto& s, auto& k) { write_signed_bundle(s, "1.8.0", "1.8.0", kFiles, k, std::nullopt); },
       "1.8.0", true},
      {"min_loader 0.2.0 equals the loader", good, "1.8.0", true},
      {"min_loader 0.3.0", [](auto& s, auto& k) { write_signed_bundle(s, "1.8.0", "1.8.0", kFiles, k, "0.3.0"); },
       "1.8.0", false},
      {"no files", [](auto& s, auto& k) { write_signed_bundle(s, "1.8.0", "1.8.0", {}, k); }, "1.8.0", true},
      {"unlisted extra file is ignored",
       [&](auto& s, auto& k) { good(s, k); write_file(s / "1.8.0" / "extra.bin", "x"); }, "1.8.0", true},
      {"manifest version 1.8.1 in folder 1.8.0",
       [](auto& s, auto& k) { write_signed_bundle(s, "1.8.0", "1.8.1", kFiles, k); }, "1.8.0", false},
      {"listed file missing", [&](auto& s, auto& k) { good(s, k); fs::remove(s / "1.8.0" / "js/app.js"); },
       "1.8.0", false},
      {"listed file altered by one byte",
       [&](auto& s, auto& k) { good(s, k); write_file(s / "1.8.0" / "index.html", "<!doctype html><title>w</title>"); },
       "1.8.0", false},
      {"listed file is a folder",
       [&](auto& s, auto& k) { good(s, k); fs::remove(s / "1.8.0" / "index.html"); fs::create_directory(s / "1.8.0" / "index.html"); },
       "1.8.0", false},
      {"digest in upper case",
       [](auto& s, auto& k) {
         // A correct bundle and signature are written first. The manifest is then rebuilt with one
         // digest in upper case and re-signed, so the letter case of the hex is the only thing
         // that can cause the refusal.
         write_signed_bundle(s, "1.8.0", "1.8.0", kFiles, k);
         auto digests = digests_of(kFiles);
         digests["index.html"] = upper(digests["index.html"]);
         resign(s / "1.8.0", manifest_json("1.8.0", "0.2.0", digests), k);
       },
       "1.8.0", false},
      {"unsafe file name listed",
       [](auto& s, auto& k) {
         write_signed_bundle(s, "1.8.0", "1.8.0", kFiles, k);
         // The file sits in the store itself, which is where ../secret leads from folder 1.8.0.
         // Its digest is correct and the manifest is signed, so the refusal can only come from the
         // name stepping out of the bundle folder.
         write_file(s / "secret", "s");
         auto digests = digests_of(kFiles);
         digests["../secret"] = bundle::sha256_hex("s");
         resign(s / "1.8.0", manifest_json("1.8.0", "0.2.0", digests), k);
       },
       "1.8.0", false},
      {"signed by another key",
       [](auto& s, auto&) { KeyPair other; write_signed_bundle(s, "1.8.0", "1.8.0", kFiles, other); }, "1.8.0", false},
      {"manifest reformatted after signing",
       [&](auto& s, auto& k) {
         good(s, k);
         // One appended space changes the signed bytes while the JSON still parses the same, so
         // the signature has to cover the exact file bytes.
         write_file(s / "1.8.0" / "manifest.json", read_file(s / "1.8.0" / "manifest.json") + " ");
       },
       "1.8.0", false},
      {"manifest.sig missing", [&](auto& s, auto& k) { good(s, k); fs::remove(s / "1.8.0" / "manifest.sig"); },
       "1.8.0", false},
      {"manifest.json missing", [&](auto& s, auto& k) { good(s, k); fs::remove(s / "1.8.0" / "manifest.json"); },
       "1.8.0", false},
      {"manifest.sig not UTF-8",
       [&](auto& s, auto& k) {
         good(s, k);
         // A single 0xFF byte after the base64 text makes the file invalid UTF-8, and the load
         // must fail.
         write_file(s / "1.8.0" / "manifest.sig", read_file(s / "1.8.0" / "manifest.sig") + "\xFF");
       },
       "1.8.0", false},
      {"signed manifest that is not a manifest",
       [](auto& s, auto& k) { resign(s / "1.8.0", "{\"version\":\"1.8.0\"}", k); }, "1.8.0", false},
      {"folder missing", [](auto&, auto&) {}, "1.8.0", false},
      {"name with a path: ../1.8.0 beside the store",
       [](auto& s, auto& k) { write_signed_bundle(s.parent_path(), "1.8.0", "1.8.0", kFiles, k); }, "../1.8.0", false},
      // "." and ".." pass the version text rule; a manifest of that version in the store
      // itself or in its parent must still never load.
      {"version . naming the store itself",
       [](auto& s, auto& k) { write_signed_bundle(s.parent_path(), "store", ".", kFiles, k); }, ".", false},
      {"version .. naming the store's parent",
       [](auto& s, auto& k) { write_signed_bundle(s.parent_path().parent_path(), s.parent_path().filename().string(), "..", {}, k); },
       "..", false},
      {"manifest padded to the largest size read",
       [](auto& s, auto& k) {
         write_signed_bundle(s, "1.8.0", "1.8.0", kFiles, k);
         std::string manifest = manifest_json("1.8.0", "0.2.0", digests_of(kFiles));
         // Trailing spaces keep the JSON valid. At exactly MAX_MANIFEST_BYTES the manifest loads
         // and at one byte more the next case refuses it, so the limit is inclusive.
         manifest.resize(bundle::MAX_MANIFEST_BYTES, ' ');
         resign(s / "1.8.0", manifest, k);
       },
       "1.8.0", true},
      {"manifest one byte over the largest size read",
       [](auto& s, auto& k) {
         write_signed_bundle(s, "1.8.0", "1.8.0", kFiles, k);
         std::string manifest = manifest_json("1.8.0", "0.2.0", digests_of(kFiles));
         manifest.resize(bundle::MAX_MANIFEST_BYTES + 1, ' ');
         resign(s / "1.8.0", manifest, k);
       },
       "1.8.0", false},
      // White space around the signature is trimmed before its size rule: a file of any size
      // the update check keeps loads.
      {"signature padded with line breaks to the largest file read",
       [&](auto& s, auto& k) {
         good(s, k);
         std::string sig = read_file(s / "1.8.0" / "manifest.sig");
         // Only line breaks are added, so the trimmed signature stays the same and just the file
         // size changes: exactly MAX_SIGNATURE_FILE_BYTES loads, one more byte fails.
         sig.resize(bundle::MAX_SIGNATURE_FILE_BYTES, '\n');
         write_file(s / "1.8.0" / "manifest.sig", sig);
       },
       "1.8.0", true},
      {"signature file one byte over the largest file read",
       [&](auto& s, auto& k) {
         good(s, k);
         std::string sig = read_file(s / "1.8.0" / "manifest.sig");
         sig.resize(bundle::MAX_SIGNATURE_FILE_BYTES + 1, '\n');
         write_file(s / "1.8.0" / "manifest.sig", sig);
       },
       "1.8.0", false},
      {"empty name", good, "", false},
      {"name with a trailing line break", good, "1.8.0\n", false},
  };

  for (const auto& c : cases) {
    TempDir tmp;
    // The store is placed two levels down so that the cases reaching its parent and grandparent
    // ("../1.8.0", ".", "..") still write inside the temporary folder, where the snapshot sees
    // them.
    const fs::path store = tmp.path() / "data" / "store";
    fs::create_directories(store);
    // A new key pair per case; only its public key is given to the loader, which is why "signed by
    // another key" fails.
    KeyPair key;
    c.arrange(store, key);
    // Taken after arranging, so any entry the load creates, removes or rewrites makes the
    // comparison below fail.
    const auto before = snapshot(tmp.path());

    const auto loaded = bundle::load_stored_bundle(store, c.name, key.public_key_base64());

    EXPECT_EQ(loaded.has_value(), c.loads) << c.what;
    EXPECT_EQ(snapshot(tmp.path()), before) << c.what << ": the store changed";
    if (loaded) {
      // On success the bundle must be the folder store/name and its manifest version must equal
      // the name, the match that "manifest version 1.8.1 in folder 1.8.0" relies on.
      EXPECT_EQ(loaded->dir, store / c.name) << c.what;
      EXPECT_EQ(loaded->manifest.version, c.name) << c.what;
    }
  }
}

// The returned manifest carries the file digests and min_loader as parsed, so callers need not
// read manifest.json again.
TEST(LoadStoredBundle, KeepsTheManifestInMemory) {
  TempDir tmp;
  KeyPair key;
  write_signed_bundle(tmp.path(), "1.8.0", "1.8.0", kFiles, key);
  const auto loaded = bundle::load_stored_bundle(tmp.path(), "1.8.0", key.public_key_base64());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->manifest.files, digests_of(kFiles));
  EXPECT_EQ(loaded->manifest.min_loader, "0.2.0");
}

TEST(LoadStoredBundle, DoesNotWaitOnAPipeListedAsAFile) {
  TempDir tmp;
  KeyPair key;
  write_signed_bundle(tmp.path(), "1.8.0", "1.8.0", kFiles, key);
  fs::remove(tmp.path() / "1.8.0" / "index.html");
  // A FIFO opened for reading without O_NONBLOCK blocks until a writer appears, so the test would
  // hang if the loader opened it like a regular file; it must return no bundle instead.
  ASSERT_EQ(mkfifo((tmp.path() / "1.8.0" / "index.html").c_str(), 0600), 0);
  EXPECT_FALSE(bundle::load_stored_bundle(tmp.path(), "1.8.0", key.public_key_base64()));
}

}  // namespace
