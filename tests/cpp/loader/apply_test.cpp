// Making the pending bundle the running one: re-checked first, nothing changed on a failure,
// and "bundle_info" afterwards reports it from the server with nothing pending.
#include <gtest/gtest.h>

#include "bundle/store.h"
#include "bundle_fixture.h"
#include "loader/commands/bundle_apply.h"
#include "loader/commands/bundle_info.h"

namespace {

namespace fs = std::filesystem;
using namespace bundle_test;

// Contents of the signed 1.8.0 bundle that every fixture writes; the damage cases below change
// js/app.js or delete index.html, both of which are listed here and so covered by the signed
// manifest.
const std::map<std::string, std::string> kFiles = {{"index.html", "<title>1.8.0</title>"},
                                                   {"js/app.js", "export {};\n"}};

// The built-in 1.7.0 runs with no stored bundle, and a 1.8.0 folder signed with `key` sits on disk
// but is not pending; each test that needs an update waiting marks it with set_pending.
struct Fixture {
  TempDir tmp;
  KeyPair key;
  bundle::BundleState state;
  Fixture() {
    state.bundles_dir = tmp.path() / "bundles";
    state.running = bundle::RunningBundle{"1.7.0", std::nullopt};
    write_signed_bundle(state.bundles_dir, "1.8.0", "1.8.0", kFiles, key);
  }
};

// A valid signed folder on disk is not an update waiting: without set_pending the switch refuses
// and the running version stays 1.7.0.
TEST(ApplyPending, NothingPending) {
  Fixture f;
  const auto applied = loader::switch_to_pending(f.state, f.key.public_key_base64());
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), "No update waiting.");
  EXPECT_EQ(f.state.running_copy().version, "1.7.0");
}

TEST(ApplyPending, ADamagedFolderChangesNothing) {
  // Three kinds of damage: changed bytes in a listed file, a listed file deleted, and a signature
  // made over other text. All three give the same error text and leave the running version, its
  // missing stored bundle and the pending name exactly as they were.
  for (const char* damage : {"file", "missing", "signature"}) {
    Fixture f;
    f.state.set_pending("1.8.0");
    const fs::path folder = f.state.bundles_dir / "1.8.0";
    if (std::string(damage) == "file") write_file(folder / "js/app.js", "export const evil = 1;\n");
    if (std::string(damage) == "missing") fs::remove(folder / "index.html");
    if (std::string(damage) == "signature") write_file(folder / "manifest.sig", f.key.sign_base64("other"));
    const auto applied = loader::switch_to_pending(f.state, f.key.public_key_base64());
    ASSERT_FALSE(applied) << damage;
    EXPECT_EQ(applied.error(), "The update failed its check and wasn't used.");
    EXPECT_EQ(f.state.running_copy().version, "1.7.0");
    EXPECT_FALSE(f.state.running_copy().stored);
    EXPECT_EQ(f.state.pending_copy(), "1.8.0");
  }
}

// On success the running bundle points at bundles_dir/1.8.0 and pending is cleared; "built_in"
// still reports 1.7.0 because it comes from the third argument, not from the state.
TEST(ApplyPending, TheVerifiedBundleRunsAndNothingIsPending) {
  Fixture f;
  f.state.set_pending("1.8.0");
  ASSERT_TRUE(loader::switch_to_pending(f.state, f.key.public_key_base64()));
  const bundle::RunningBundle running = f.state.running_copy();
  EXPECT_EQ(running.version, "1.8.0");
  ASSERT_TRUE(running.stored);
  EXPECT_EQ(running.stored->dir, f.state.bundles_dir / "1.8.0");
  EXPECT_EQ(loader::bundle_info_json("0.2.0", loader::snapshot_bundles(f.state), "1.7.0").dump(),
            R"({"loader":"0.2.0","running":"1.8.0","built_in":"1.7.0","from_server":true,"pending":null})");
  // Applying again: nothing is waiting any more.
  EXPECT_EQ(loader::switch_to_pending(f.state, f.key.public_key_base64()).error(), "No update waiting.");
}

}  // namespace
