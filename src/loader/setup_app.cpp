// The setup hook: store folder, bundle choice, start line, BundleState, window "main".
#include "loader/setup_app.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "bundle/app_url.h"
#include "bundle/startup.h"
#include "bundle/state.h"
#include "loader/config.h"
#include "loader/update_loop.h"
#include "util/loader_version.h"
#include "util/log.h"

namespace loader {

// Builds the options of the one window setup_app opens. The minimum of 1000 by 660 stays below the
// opening size of 1320 by 840, so the window can shrink by 320 by 180 pixels and no more.
shell::WindowOptions main_window_options(const std::string& url) {
  shell::WindowOptions options;
  options.label = std::string(MAIN_WINDOW);
  options.url = url;
  options.title = std::string(PRODUCT_NAME);
  options.width = 1320;
  options.height = 840;
  options.min_width = 1000;
  options.min_height = 660;
  options.dark_theme = true;
  return options;
}

// The order of the steps matters. The store folder must exist before a bundle is chosen from it.
// BundleState must be managed before the update thread starts, because each check reads it.
vex::Outcome<vex::Unit> setup_app(shell::App& app) {
  auto data_dir = app.app_data_dir();
  if (!data_dir) return vex::fail(data_dir.error());

  std::filesystem::path bundles_dir = data_dir.value() / "bundles";
  std::error_code error;
  // The error_code overload reports failure without throwing. The is_directory test also catches a
  // path that exists as something other than a folder, and the message then says so.
  std::filesystem::create_directories(bundles_dir, error);
  if (error || !std::filesystem::is_directory(bundles_dir)) {
    return vex::fail("cannot create the folder " + bundles_dir.string() + ": " +
                     (error ? error.message() : std::string("it is not a folder")));
  }

  bundle::RunningBundle running =
      bundle::choose_running_bundle(bundles_dir, bundle::built_in_forced_by_environment());
  // The bundle counts as from the server when the choice carries a stored entry; otherwise the log
  // line names it as the built-in one.
  bool from_server = running.stored.has_value();
  vex::log_line(std::string("[loader] ") + vex::LOADER_VERSION + " running app " + running.version +
                (from_server ? " (from server)" : " (built in)"));

  auto state = std::make_shared<bundle::BundleState>();
  state->bundles_dir = bundles_dir;
  state->running = std::move(running);
  // manage refuses a second BundleState, and the error here ends the program.
  if (!app.manage(state)) return vex::fail("the bundle state was registered twice");

  // Built-in and stored bundles share one origin, so the page's storage survives an update.
  auto window = app.create_window(main_window_options(bundle::app_url()));
  if (!window) return vex::fail(window.error());

  // Started last, so the thread's first check, 3 s later, finds the state managed above.
  return start_update_thread(app);
}

}  // namespace loader
