// shell::App and shell::Builder: managed state, runtime, events and the backend behind them.
#include "shell/app.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "shell/backend.h"
#include "shell/bridge.h"
#include "shell/runtime.h"
#include "util/log.h"

namespace shell {

namespace {

// The runtime's number of task workers; test builds let RUNTIME_WORKERS_ENV set it.
std::size_t runtime_workers() {
#ifdef VEXMORA_AUTOMATION
  // Passes the variable's text (null when it is unset) along with the default to fall back on.
  return Runtime::workers_from(std::getenv(RUNTIME_WORKERS_ENV), Runtime::default_workers());
#else
  return Runtime::default_workers();
#endif
}

}  // namespace

// Everything an App owns, behind one pointer. Managed state is stored type-erased and keyed by
// type; each shared_ptr<void> keeps the deleter of the shared_ptr<T> it was cast from, so the
// right destructor still runs.
struct App::Parts {
  Config config;
  std::mutex state_mutex;
  std::map<std::type_index, std::shared_ptr<void>> states;
  std::once_flag runtime_once;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<Bridge> bridge;
  std::unique_ptr<Backend> backend;
  SetupHook setup;

  // std::call_once lets any thread make the first call. The runtime is created exactly once, and
  // every caller sees the finished object.
  Runtime& runtime_ref() {
    std::call_once(runtime_once, [this] { runtime = std::make_unique<Runtime>(runtime_workers()); });
    return *runtime;
  }
};

App::App() : parts_(std::make_unique<Parts>()) {}
App::~App() = default;

int App::run() {
  // The backend calls this once its loop is ready. Without a setup hook, start-up simply succeeds.
  return parts_->backend->run([this]() -> vex::Outcome<vex::Unit> {
    if (!parts_->setup) return vex::Unit{};
    // Thrown out of the event loop's callback, an exception would abort the process; as an
    // error it ends the start-up like any other failed setup.
    try {
      return parts_->setup(*this);
    } catch (...) {
      return vex::fail(exception_text(std::current_exception()));
    }
  });
}

const Config& App::config() const { return parts_->config; }

// The lookup runs under the mutex, so any thread may call it. A required type that was never
// registered is logged and aborts the process; an optional one gives null.
void* App::state_ptr(std::type_index type, bool required) {
  std::lock_guard lock(parts_->state_mutex);
  auto it = parts_->states.find(type);
  if (it != parts_->states.end()) return it->second.get();
  if (required) {
    vex::log_line(std::string("[shell] managed state was never registered: ") + type.name());
    std::abort();
  }
  return nullptr;
}

bool App::add_state(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(parts_->state_mutex);
  // emplace never replaces an entry: a second registration of the same type returns false, and the
  // first value stays.
  return parts_->states.emplace(type, std::move(value)).second;
}

void App::emit(std::string event, nlohmann::json payload) {
  using nlohmann::json;
  // Both texts are serialised on the calling thread, so only finished strings cross to the main
  // thread. error_handler_t::replace substitutes invalid UTF-8 instead of throwing, so an event
  // name or payload with bad bytes cannot make emit throw.
  std::string event_json = json(event).dump(-1, ' ', false, json::error_handler_t::replace);
  std::string payload_json = payload.dump(-1, ' ', false, json::error_handler_t::replace);
  run_on_main([this, event_json = std::move(event_json), payload_json = std::move(payload_json)] {
    parts_->backend->emit(event_json, payload_json);
  });
}

Window* App::window(std::string_view label) { return parts_->backend->window(label); }

vex::Outcome<Window*> App::create_window(const WindowOptions& options) {
  return parts_->backend->create_window(options);
}

vex::Outcome<std::filesystem::path> App::app_data_dir() const {
  // An empty base means the backend found no per-user data folder; that case becomes an error
  // rather than a relative path.
  auto base = parts_->backend->user_data_dir();
  if (base.empty()) return vex::fail("The per-user data folder cannot be found.");
  return base / parts_->config.identifier;
}

std::optional<std::filesystem::path> App::downloads_dir() const {
  return parts_->backend->downloads_dir();
}

void App::spawn(std::function<void()> task) { parts_->runtime_ref().spawn(std::move(task)); }

void App::post_blocking(std::function<void()> job) {
  parts_->runtime_ref().post_blocking(std::move(job));
}

void App::run_on_main(std::function<void()> fn) { parts_->backend->post_to_main(std::move(fn)); }

// Rethrowing is the only way to reach the exception held in the pointer; the first catch that fits
// supplies the text.
std::string App::describe_failed_task(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("task failed: ") + e.what();
  } catch (...) {
    return "task failed";
  }
}

std::string exception_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

std::optional<Config> build_config(const std::function<Config()>& make) {
  try {
    // Any exception while making the configuration is logged here and turned into an absent result
    // instead of escaping to the caller.
    return make();
  } catch (...) {
    vex::log_line("[shell] setup failed: the configuration could not be built: " +
                  exception_text(std::current_exception()));
    return std::nullopt;
  }
}

Builder::Builder() = default;
Builder::~Builder() = default;

Builder& Builder::register_uri_scheme(std::string scheme, SchemeHandler handler) {
  schemes_.emplace_back(std::move(scheme), std::move(handler));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

vex::Outcome<std::unique_ptr<App>> Builder::build(Config config) {
  try {
    // Wraps build_app so that an exception thrown during construction comes back as error text.
    return build_app(std::move(config));
  } catch (...) {
    return vex::fail(exception_text(std::current_exception()));
  }
}

vex::Outcome<std::unique_ptr<App>> Builder::build_app(Config config) {
  if (config.identifier.empty()) return vex::fail("the configuration has no application identifier");
  if (config.app_origin.empty()) return vex::fail("the configuration has no app origin");

  // The constructor is private, and only Builder, as a friend, can call it; std::make_unique could
  // not.
  std::unique_ptr<App> app(new App());
  App::Parts& parts = *app->parts_;
  parts.config = std::move(config);
  parts.setup = std::move(setup_);
  // Each state is moved into the App. A type registered twice fails the whole build, and the App
  // is then destroyed with it.
  for (auto& [type, value] : states_) {
    if (!app->add_state(type, std::move(value))) {
      return vex::fail(std::string("managed state registered twice: ") + type.name());
    }
  }
  states_.clear();

  // The bridge's callbacks reach the App through this raw pointer; the App owns the bridge through
  // parts_.
  App* raw = app.get();
  parts.bridge = std::make_unique<Bridge>(
      parts.config, std::move(handler_), raw, [raw](std::function<void()> fn) { raw->run_on_main(std::move(fn)); },
      [raw](std::function<void()> fn) { raw->spawn(std::move(fn)); });
  // The backend is made last because it is handed the finished bridge. setup_, handler_ and
  // schemes_ have all been moved out by this point.
  auto backend = make_backend(BackendSetup{*raw, parts.config, *parts.bridge, std::move(schemes_)});
  // If the backend cannot be made, the half-built App is destroyed and the backend's error is
  // returned.
  if (!backend) return vex::fail(backend.error());
  parts.backend = std::move(backend).value();
  return app;
}

}  // namespace shell
