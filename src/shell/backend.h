// What the application needs from a web view platform; one implementation per platform
// (shell/webkitgtk for Linux).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/bridge.h"

namespace shell {

class Backend {
 public:
  virtual ~Backend() = default;

  // Runs the event loop on the calling thread. `on_ready` runs once when the loop is ready;
  // its error ends the loop with 101 (after one line on standard error). Otherwise the loop
  // ends with 0 once the last window has closed.
  virtual int run(std::function<vex::Outcome<vex::Unit>()> on_ready) = 0;
  // Any thread.
  virtual void post_to_main(std::function<void()> fn) = 0;
  // Main thread.
  virtual Window* window(std::string_view label) = 0;
  virtual vex::Outcome<Window*> create_window(const WindowOptions& options) = 0;
  virtual void emit(const std::string& event_json, const std::string& payload_json) = 0;

  virtual std::filesystem::path user_data_dir() const = 0;
  virtual std::optional<std::filesystem::path> downloads_dir() const = 0;
};

struct BackendSetup {
  App& app;
  const Config& config;
  Bridge& bridge;
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
};

// Opens the display and prepares the web context. The error text names the cause.
vex::Outcome<std::unique_ptr<Backend>> make_backend(BackendSetup setup);

}  // namespace shell
