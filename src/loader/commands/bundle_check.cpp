// "bundle_check": the update check handed to the blocking pool, its result as JSON.
#include "loader/commands/bundle_check.h"

#include "loader/update_check.h"
#include "shell/app.h"

namespace loader {

CommandResult bundle_check(const nlohmann::json&, shell::App& app) {
  auto finished = app.block_on([&app] { return check_for_update(app); });
  if (!finished) return vex::fail(finished.error());
  const auto& result = finished.value();
  if (!result) return vex::fail(result.error());
  if (!result.value()) return nlohmann::ordered_json(nullptr);
  return nlohmann::ordered_json(*result.value());
}

}  // namespace loader
