// "bundle_check": the update check as blocking work, its result as JSON.
#include "loader/commands/bundle_check.h"

#include "loader/update_check.h"
#include "shell/app.h"

namespace loader {

vex::Outcome<BlockingWork> bundle_check(const nlohmann::json&, shell::App& app) {
  return BlockingWork([&app]() -> CommandResult {
    auto result = check_for_update(app);
    if (!result) return vex::fail(result.error());
    if (!result.value()) return nlohmann::ordered_json(nullptr);
    return nlohmann::ordered_json(*result.value());
  });
}

}  // namespace loader
