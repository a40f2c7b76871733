// "bundle_info": which page bundle runs, the built-in version and the version waiting to apply.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bundle/state.h"
#include "loader/commands/runner.h"

namespace loader {

// Copies out of `BundleState`, taken under its two locks one after the other.
struct BundleSnapshot {
  std::string running;
  bool from_server = false;  // a stored (downloaded) bundle runs
  std::optional<std::string> pending;
};

// Takes the running lock, copies, releases it; then the same with the pending lock.
BundleSnapshot snapshot_bundles(bundle::BundleState& state);

// {"loader","running","built_in","from_server","pending"} in this order; pending null when none.
nlohmann::ordered_json bundle_info_json(std::string_view loader_version, const BundleSnapshot& bundles,
                                        std::string_view built_in_version);

// Inline body: no page arguments (the state comes from the shell); answers the object above.
CommandResult bundle_info(const nlohmann::json& args, shell::App& app);

}  // namespace loader
