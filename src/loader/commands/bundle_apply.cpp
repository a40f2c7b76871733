// "bundle_apply": the pending bundle checked again, swapped in, the window sent to its start page,
// and only then the adapter link closed.
#include "loader/commands/bundle_apply.h"

#include <exception>
#include <mutex>
#include <string>

#include "adapter/adapter.h"
#include "adapter/commands.h"
#include "bundle/app_url.h"
#include "bundle/store.h"
#include "loader/commands/adapter_commands.h"
#include "loader/config.h"
#include "shell/app.h"
#include "util/log.h"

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

namespace {

// The page being replaced held the adapter link: it closes after the adapter work queued so far
// and before any work of the new page.
void close_adapter_link(shell::App& app) {
  adapter::Adapter state = app.state<adapter::Adapter>();
  try {
    post_to_adapter(app, [state] { (void)adapter::adapter_close_blocking(state); });
  } catch (const std::exception& e) {
    // The new page's next connect closes the link first instead.
    vex::log_line(std::string("[loader] could not close the adapter link: ") + e.what());
  }
}

}  // namespace

vex::Outcome<vex::Unit> apply_pending_bundle(shell::App& app) {
  if (auto switched = switch_to_pending(app.state<bundle::BundleState>()); !switched) {
    return switched;
  }
  shell::Window* window = app.window(MAIN_WINDOW);
  if (window == nullptr) return vex::fail("no window");
  auto navigated = window->navigate(bundle::app_url());
  if (navigated) close_adapter_link(app);
  return navigated;
}

CommandResult bundle_apply(const nlohmann::json&, shell::App& app) {
  auto applied = apply_pending_bundle(app);
  if (!applied) return vex::fail(applied.error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace loader
