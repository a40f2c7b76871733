// "bundle_apply": the pending bundle checked again, swapped in, the window sent to its start page.
#include "loader/commands/bundle_apply.h"

#include <mutex>

#include "bundle/app_url.h"
#include "bundle/store.h"
#include "loader/config.h"
#include "shell/app.h"

namespace loader {

vex::Outcome<vex::Unit> switch_to_pending(bundle::BundleState& state,
                                          std::string_view public_key_base64) {
  const std::optional<std::string> version = state.pending_copy();
  if (!version) return vex::fail("No update waiting.");
  auto stored = bundle::load_stored_bundle(state.bundles_dir, *version, public_key_base64);
  if (!stored) return vex::fail("The update failed its check and wasn't used.");
  state.set_running(bundle::RunningBundle{*version, std::move(*stored)});
  {
    // A newer version made pending meanwhile stays pending.
    std::lock_guard lock(state.pending_mutex);
    if (state.pending == version) state.pending.reset();
  }
  return vex::Unit{};
}

vex::Outcome<vex::Unit> apply_pending_bundle(shell::App& app) {
  if (auto switched = switch_to_pending(app.state<bundle::BundleState>()); !switched) {
    return switched;
  }
  shell::Window* window = app.window(MAIN_WINDOW);
  if (window == nullptr) return vex::fail("no window");
  return window->navigate(bundle::app_url());
}

CommandResult bundle_apply(const nlohmann::json&, shell::App& app) {
  auto applied = apply_pending_bundle(app);
  if (!applied) return vex::fail(applied.error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace loader
