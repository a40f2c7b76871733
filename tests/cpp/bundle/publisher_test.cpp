// The bundle publisher (tools/publish-bundle.sh) makes bundles that the store loads.
#include <gtest/gtest.h>

#include <cstdlib>

#include "bundle/digest.h"
#include "bundle/manifest.h"
#include "bundle/store.h"
#include "bundle_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace bundle_test;

// The script runs through the shell with stderr discarded, and the raw status from std::system is
// returned; the tests only compare it with zero. Callers single-quote each path themselves.
int publish(const std::string& arguments) {
  const std::string command =
      "bash '" VEXMORA_SOURCE_DIR "/tools/publish-bundle.sh' " + arguments + " 2>/dev/null";
  return std::system(command.c_str());
}

TEST(PublishBundle, WritesASignedManifestTheStoreLoads) {
  TempDir tmp;
  KeyPair key;
  write_file(tmp.path() / "key.pem", key.private_key_pem());
  const fs::path folder = tmp.path() / "store" / "1.8.0";
  const std::map<std::string, std::string> files = {
      {"index.html", "<!doctype html>"}, {"js/app.js", "export {};\n"}, {"Z.css", ""},
      {"js/manifest.json", "{}"}};
  for (const auto& [name, bytes] : files) write_file(folder / name, bytes);

  // The arguments are the optional --min-loader value, the bundle folder, the version and the PEM
  // key path.
  ASSERT_EQ(publish("--min-loader 0.2.0 '" + folder.string() + "' 1.8.0 '" + (tmp.path() / "key.pem").string() + "'"), 0);

  const std::string sig = read_file(folder / "manifest.sig");
  // 88 is the Base64 length of a 64-byte signature, so the file must hold the signature with
  // nothing around it.
  EXPECT_EQ(sig.size(), 88u);
  // Loading with the test key's public half checks both the signature and every listed digest.
  const auto loaded = bundle::load_stored_bundle(tmp.path() / "store", "1.8.0", key.public_key_base64());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->manifest.min_loader, "0.2.0");
  std::map<std::string, std::string> digests;
  for (const auto& [name, bytes] : files) digests[name] = bundle::sha256_hex(bytes);
  EXPECT_EQ(loaded->manifest.files, digests);

  // Publishing again over its own output lists the same files (never manifest.json itself).
  ASSERT_EQ(publish("'" + folder.string() + "' 1.8.0 '" + (tmp.path() / "key.pem").string() + "'"), 0);
  // The second run finds the first run's manifest.json and manifest.sig in the folder, yet lists
  // the same four files. js/manifest.json stays listed because it is not at the top level.
  const auto again = bundle::parse_manifest(read_file(folder / "manifest.json"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->files, digests);
  // Without --min-loader, the rewritten manifest has no min_loader.
  EXPECT_FALSE(again->min_loader);
}

TEST(PublishBundle, RefusesWhatTheLoaderWouldRefuse) {
  TempDir tmp;
  KeyPair key;
  const std::string pem = (tmp.path() / "key.pem").string();
  write_file(pem, key.private_key_pem());
  write_file(tmp.path() / "b" / "index.html", "x");
  const std::string folder = "'" + (tmp.path() / "b").string() + "'";

  // Each call must fail: a version of .., a version with a letter, a missing key file, then a file
  // name with a space, then a link in the folder.
  EXPECT_NE(publish(folder + " .. '" + pem + "'"), 0);
  EXPECT_NE(publish(folder + " 1.8.0a '" + pem + "'"), 0);
  EXPECT_NE(publish(folder + " 1.8.0 '" + (tmp.path() / "missing.pem").string() + "'"), 0);
  write_file(tmp.path() / "b" / "my file.js", "x");
  EXPECT_NE(publish(folder + " 1.8.0 '" + pem + "'"), 0);
  fs::remove(tmp.path() / "b" / "my file.js");
  fs::create_symlink("/etc/hostname", tmp.path() / "b" / "link.txt");
  EXPECT_NE(publish(folder + " 1.8.0 '" + pem + "'"), 0);
  // None of the failed runs left a manifest behind.
  EXPECT_FALSE(fs::exists(tmp.path() / "b" / "manifest.json"));
}

}  // namespace
