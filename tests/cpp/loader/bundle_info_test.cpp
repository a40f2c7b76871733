// "bundle_info": the copies taken from the bundle state and the exact text of the result.
#include "loader/commands/bundle_info.h"

#include <gtest/gtest.h>

namespace {

// A running bundle with no stored copy reports "from_server" false, and no pending name becomes
// JSON null; the members come out in the exact order shown.
TEST(BundleInfoTest, BuiltInBundleWithNothingPending) {
  bundle::BundleState state;
  state.running.version = "1.7.0";
  auto info = loader::bundle_info_json("0.2.0", loader::snapshot_bundles(state), "1.7.0");
  EXPECT_EQ(info.dump(),
            R"({"loader":"0.2.0","running":"1.7.0","built_in":"1.7.0","from_server":false,"pending":null})");
}

// Setting `stored` is enough to make "from_server" true. "built_in" comes from the third argument
// (1.7.0) even though 1.8.0 is running, and the pending name is copied as it is.
TEST(BundleInfoTest, StoredBundleRunningAndAnUpdateWaiting) {
  bundle::BundleState state;
  state.running.version = "1.8.0";
  state.running.stored = bundle::StoredBundle{"/data/bundles/1.8.0", bundle::Manifest{"1.8.0", {}, {}}};
  state.pending = "1.9.2";
  auto info = loader::bundle_info_json("0.2.0", loader::snapshot_bundles(state), "1.7.0");
  EXPECT_EQ(info.dump(),
            R"({"loader":"0.2.0","running":"1.8.0","built_in":"1.7.0","from_server":true,"pending":"1.9.2"})");
}

}  // namespace
