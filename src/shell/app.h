// The shell's application: builder, managed state, windows, paths, events and async runtime.
// Platform-neutral; the web view backend lives in shell/webkitgtk.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/command.h"
#include "shell/config.h"
#include "shell/scheme.h"
#include "util/outcome.h"

namespace shell {

class Backend;
class Runtime;
class ManagedState;
class Bridge;

// Options of a window the setup hook creates; sizes are logical pixels of the inner area.
struct WindowOptions {
  std::string label;
  std::string url;  // first address
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool dark_theme = false;
};

// A window with its web view. Main thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Loads `url` in the window's web view (the app origin only; any other address is refused).
  virtual vex::Outcome<vex::Unit> navigate(const std::string& url) = 0;
};

// The running application. One per process, created by Builder::build.
class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop on the calling (main) thread; calls the setup hook when the loop is
  // ready. Returns 0 when the last window closed, 101 after a start-up failure (the cause is
  // written to standard error first).
  int run();

  const Config& config() const;

  // Managed state, looked up by type; registered once per type. Any thread.
  // state<T>() aborts with a message when T was never registered (a programming error).
  template <class T>
  T& state() {
    return *static_cast<T*>(state_ptr(typeid(T), true));
  }
  template <class T>
  T* try_state() {
    return static_cast<T*>(state_ptr(typeid(T), false));
  }
  // Registers state from the setup hook (main thread). False when T is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return add_state(typeid(T), std::static_pointer_cast<void>(std::move(value)));
  }

  // Sends an event with a JSON payload to every window's page. Any thread; delivered on the
  // main thread to listeners registered with __VEXMORA__.listen(event, cb), which receive
  // { event, payload }.
  void emit(std::string event, nlohmann::json payload);

  // Window lookup and creation. Main thread only.
  Window* window(std::string_view label);
  vex::Outcome<Window*> create_window(const WindowOptions& options);

  // Per-user data folder: $XDG_DATA_HOME/<app id> (not created here).
  vex::Outcome<std::filesystem::path> app_data_dir() const;
  // The user's Downloads folder (shell/downloads_folder.h); absent only without a home folder.
  // Never created here.
  std::optional<std::filesystem::path> downloads_dir() const;

  // Async runtime (created on first use). `spawn` runs a task on the worker pool. Any thread.
  // A task never waits for blocking work (I/O, waiting on locks): it hands the work on with
  // `spawn_blocking_then` and ends, so the runtime's few workers stay free for other tasks.
  void spawn(std::function<void()> task);
  // Runs `work` on the blocking pool and hands its outcome to `done` on the same thread, so the
  // caller waits for nothing: a task that starts it ends at once and frees its worker. An
  // exception in `work` becomes the error text describing the failed task. Any thread.
  template <class F, class Done>
  void spawn_blocking_then(F work, Done done) {
    post_blocking([work = std::move(work), done = std::move(done)]() mutable {
      using R = decltype(work());
      auto outcome = [&]() -> vex::Outcome<R> {
        try {
          return work();
        } catch (...) {
          return vex::fail(describe_failed_task(std::current_exception()));
        }
      }();
      done(std::move(outcome));
    });
  }
  // Hands `fn` to the main loop (g_main_context_invoke_full underneath). Any thread.
  void run_on_main(std::function<void()> fn);

  // The text a failed task gives: "task failed: " and the exception's message.
  static std::string describe_failed_task(std::exception_ptr error);

 private:
  friend class Builder;
  friend class Backend;
  App();
  void* state_ptr(std::type_index type, bool required);
  bool add_state(std::type_index type, std::shared_ptr<void> value);
  void post_blocking(std::function<void()> job);

  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Called once on the main thread when the event loop is ready; an error ends the program (101),
// and so does an exception it throws (its message is the error).
using SetupHook = std::function<vex::Outcome<vex::Unit>(App&)>;

// The configuration made by `make`. When making it throws, the start-up has failed: the line
// "[shell] setup failed: the configuration could not be built: " and the exception's message
// goes to standard error, and the result is absent (the caller ends with 101).
std::optional<Config> build_config(const std::function<Config()>& make);

// The message of a caught exception: what() of a std::exception, else "unknown exception".
std::string exception_text(std::exception_ptr error);

// Collects what the application is built from.
class Builder {
 public:
  Builder();
  ~Builder();

  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    states_.emplace_back(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
    return *this;
  }
  // A custom URI scheme served on the main thread, e.g. "kvq" for kvq://localhost/...
  Builder& register_uri_scheme(std::string scheme, SchemeHandler handler);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);

  // Builds the application: checks the configuration and prepares the backend (no window yet).
  // The error text describes why it could not be built (an exception's message included).
  vex::Outcome<std::unique_ptr<App>> build(Config config);

 private:
  vex::Outcome<std::unique_ptr<App>> build_app(Config config);

  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states_;
  std::vector<std::pair<std::string, SchemeHandler>> schemes_;
  SetupHook setup_;
  CommandHandler handler_;
};

}  // namespace shell
