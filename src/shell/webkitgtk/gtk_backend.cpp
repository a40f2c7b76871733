// The WebKitGTK backend: display, web context (data folders, sandbox, schemes), event loop,
// hand-back to the main thread, and events to the pages.
#include "shell/webkitgtk/gtk_backend.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "shell/access.h"
#include "shell/downloads_folder.h"
#include "util/log.h"
#include "util/startup_trace.h"

namespace shell::webkitgtk {

namespace {

// The JavaScriptCore setting that the optimising script tiers (DFG and FTL) follow.
constexpr const char* SCRIPT_TIERS_ENV = "JSC_useDFGJIT";

struct MainTask {
  std::function<void()> fn;
};

gboolean run_main_task(gpointer data) {
  auto* task = static_cast<MainTask*>(data);
  task->fn();
  return G_SOURCE_REMOVE;
}

void free_main_task(gpointer data) { delete static_cast<MainTask*>(data); }

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

vex::Outcome<std::unique_ptr<Backend>> make_backend_gtk(BackendSetup setup) {
  g_set_prgname(lower(setup.config.product_name).c_str());
  g_set_application_name(setup.config.product_name.c_str());
  // Looking at the GPU loads its driver only where a render node exists.
  const GpuFacts gpu = detect_gpu_facts();
  const AccelerationChoice acceleration = choose_acceleration(gpu);
  // The web process inherits this: the page's scripts run in JavaScriptCore's interpreter and
  // baseline JIT only. Their work is light (a poll every few tens of milliseconds at most) and
  // the optimising tiers cost the web process about 5 MB from the start. A value set stands.
  setenv(SCRIPT_TIERS_ENV, "false", 0);
  if (!open_display(acceleration.mode == Acceleration::Off && !gpu.gl_renderer)) {
    return vex::fail("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
  }
  vex::startup_mark("display open");

  // The web view's own data (local storage among it) lives in the per-user data folder, so it
  // survives restarts; WebKit creates these folders when it first needs them.
  std::filesystem::path data = std::filesystem::path(g_get_user_data_dir()) / setup.config.identifier / "webview";
  std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / setup.config.identifier;
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  if (!context) return vex::fail("cannot create the web context");
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  return std::unique_ptr<Backend>(new GtkBackend(std::move(setup), context, acceleration));
}

GtkBackend::GtkBackend(BackendSetup setup, WebKitWebContext* context, AccelerationChoice acceleration)
    : app_(setup.app), config_(setup.config), bridge_(setup.bridge), context_(context), acceleration_(acceleration) {
  register_uri_schemes(*this, std::move(setup.schemes));
  automation_ = enable_automation(*this);
}

GtkBackend::~GtkBackend() {
  stop_watching_closing_signals();
  windows_.clear();
  g_object_unref(context_);
}

int GtkBackend::run(std::function<vex::Outcome<vex::Unit>()> on_ready) {
  on_ready_ = std::move(on_ready);
  running_ = true;
  watch_closing_signals();
  // An idle source runs once the loop is running, so the setup hook can end it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkBackend*>(data);
        auto ready = self->on_ready_();
        if (!ready) {
          vex::log_line("[shell] setup failed: " + ready.error());
          self->quit(101);
        } else if (self->windows_.empty()) {
          self->quit(0);
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  running_ = false;
  return exit_code_;
}

void GtkBackend::quit(int code) {
  exit_code_ = code;
  if (running_ && gtk_main_level() > 0) gtk_main_quit();
}

void GtkBackend::post_to_main(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_main_task, new MainTask{std::move(fn)},
                             free_main_task);
}

Window* GtkBackend::window(std::string_view label) { return app_window(label); }

GtkAppWindow* GtkBackend::app_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

GtkAppWindow* GtkBackend::window_of(WebKitWebView* view) {
  for (auto& [label, window] : windows_) {
    if (window->view() == view) return window.get();
  }
  return nullptr;
}

GtkAppWindow* GtkBackend::first_window() {
  return windows_.empty() ? nullptr : windows_.begin()->second.get();
}

void GtkBackend::window_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  it->second->call_off_close();  // no wait for its page goes on
  // The window object is still on the stack of its own signal; release it from the loop.
  auto* released = it->second.release();
  windows_.erase(it);
  post_to_main([released] { delete released; });
  if (windows_.empty()) quit(closed_unconfirmed_ ? CLOSED_UNCONFIRMED_EXIT : 0);
}

void GtkBackend::emit(const std::string& event_json, const std::string& payload_json) {
  std::string script = "window.__VEXMORA_EVENT__&&window.__VEXMORA_EVENT__(" + event_json + "," + payload_json + ");";
  for (auto& [label, window] : windows_) {
    const char* uri = webkit_web_view_get_uri(window->view());
    if (!uri || origin_of(uri) != config_.app_origin) continue;
    webkit_web_view_evaluate_javascript(window->view(), script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

std::filesystem::path GtkBackend::user_data_dir() const { return g_get_user_data_dir(); }

std::optional<std::filesystem::path> GtkBackend::downloads_dir() const { return find_downloads_folder(); }

}  // namespace shell::webkitgtk

namespace shell {

vex::Outcome<std::unique_ptr<Backend>> make_backend(BackendSetup setup) {
  return webkitgtk::make_backend_gtk(std::move(setup));
}

}  // namespace shell
