// "bundle_info": two short copies under the two bundle-state locks, then the ordered object.
#include "loader/commands/bundle_info.h"

#include <mutex>

#include "bundle/built_in.h"
#include "shell/app.h"
#include "util/loader_version.h"

namespace loader {

// Each lock is held only for its own copy and never together with the other, so the two halves may
// come from different moments: a change made between the two scopes can show in one field and not
// the other.
BundleSnapshot snapshot_bundles(bundle::BundleState& state) {
  BundleSnapshot snapshot;
  {
    std::lock_guard lock(state.running_mutex);
    snapshot.running = state.running.version;
    // True exactly when the running state holds a stored bundle; with the built-in bundle running,
    // `stored` is empty and this stays false.
    snapshot.from_server = state.running.stored.has_value();
  }
  {
    std::lock_guard lock(state.pending_mutex);
    snapshot.pending = state.pending;
  }
  return snapshot;
}

nlohmann::ordered_json bundle_info_json(std::string_view loader_version, const BundleSnapshot& bundles,
                                        std::string_view built_in_version) {
  nlohmann::ordered_json info = nlohmann::ordered_json::object();
  info["loader"] = loader_version;
  info["running"] = bundles.running;
  info["built_in"] = built_in_version;
  info["from_server"] = bundles.from_server;
  info["pending"] = bundles.pending ? nlohmann::ordered_json(*bundles.pending) : nullptr;
  return info;
}

CommandResult bundle_info(const nlohmann::json&, shell::App& app) {
  // The locks are released inside snapshot_bundles, so building the JSON runs with neither lock
  // held.
  BundleSnapshot bundles = snapshot_bundles(app.state<bundle::BundleState>());
  return bundle_info_json(vex::LOADER_VERSION, bundles, bundle::built_in_version());
}

}  // namespace loader
