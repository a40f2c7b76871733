// The embedded built-in manifest, its version, and the app's start address.
#include <gtest/gtest.h>

#include "bundle/app_url.h"
#include "bundle/built_in.h"
#include "bundle_fixture.h"

namespace {

// The embedded text and the source tree's app/bundle.json must both equal the same literal, so
// changing one without the other fails; the 50-byte size pins the indentation and the trailing
// newline.
TEST(BuiltInBundle, ManifestIsAppBundleJsonByteForByte) {
  const std::string expected = "{\n  \"version\": \"1.7.0\",\n  \"min_loader\": \"0.2.0\"\n}\n";
  EXPECT_EQ(bundle::built_in_manifest(), expected);
  EXPECT_EQ(bundle::built_in_manifest().size(), 50u);
  EXPECT_EQ(bundle_test::read_file(VEXMORA_SOURCE_DIR "/app/bundle.json"), expected);
  EXPECT_EQ(bundle::built_in_version(), "1.7.0");
}

// The start address must match this exact string, scheme and path included.
TEST(BuiltInBundle, AppUrlIsTheOneOrigin) { EXPECT_EQ(bundle::app_url(), "kvq://localhost/index.html"); }

}  // namespace
