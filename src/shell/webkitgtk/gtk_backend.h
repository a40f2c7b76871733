// The WebKitGTK backend's classes: the web context with its schemes, and the app windows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/acceleration.h"
#include "shell/backend.h"
#include "shell/signal_count.h"

namespace shell::webkitgtk {

class GtkBackend;

// A toplevel window with one web view. Destroyed by its backend after the GTK window is gone.
class GtkAppWindow final : public Window {
 public:
  GtkAppWindow(GtkBackend& backend, const WindowOptions& options, GtkWidget* window, WebKitWebView* view);
  ~GtkAppWindow() override;

  const std::string& label() const override { return label_; }
  vex::Outcome<vex::Unit> navigate(const std::string& url) override;

  WebKitWebView* view() const { return view_; }
  void on_web_process_terminated(WebKitWebProcessTerminationReason reason);
  void on_load_finished();
  bool allows_address(const char* uri) const;
  // The user asked to close the window. An app page is asked to get ready first: it answers
  // within PAGE_CLOSE_ANSWER_MS that its close handlers run, and the window goes once they have,
  // or at once when they are none. The handlers get as long as the page goes on showing signs of
  // progress (working() of page_bridge.js, read every PAGE_CLOSE_PROBE_MS); after
  // PAGE_CLOSE_STALL_MS without one the window goes. True while the page is waited for (the
  // window stays meanwhile; a repeated request changes nothing).
  bool on_close_requested();
  // The page's answer: whether its close handlers run; none when it could not be asked (its web
  // process has gone).
  void on_close_answered(std::optional<bool> handlers_run);
  // The handlers have settled: true when the window may go, false when one of them keeps it
  // open (the page says why, and the next request asks it again); none when the page could not
  // tell (its web process has gone).
  void on_close_ready(std::optional<bool> may_go);
  // The page took longer than its wait to answer: the window goes.
  void on_close_wait_over();
  // Time to look at the page's progress again: the window goes when there was none for
  // PAGE_CLOSE_STALL_MS, else the page is asked for its count when no question is open.
  void on_progress_due();
  // The page's count of signs of progress; none when it could not be read.
  void on_progress_read(std::optional<double> count);
  // Closes the window as the user's close does: its page is asked first, when it shows one.
  void close_as_user();
  // No wait for the page goes on: the close is called off, or the window is being destroyed.
  void call_off_close();

 private:
  enum class Closing { No, Asked, Working };
  // Runs `script` in the page; `done` gets its outcome.
  void run_in_page(const char* script, GAsyncReadyCallback done);
  // Waits `ms` from now at most for the page (in place of any earlier wait).
  void wait_for_page(guint ms);
  // From now on, the close lasts while the page shows progress.
  void watch_progress();
  void close_now();
  // Closes the window at once, its page not having said it was ready: logs `why`.
  void close_unconfirmed(const std::string& why);

  GtkBackend& backend_;
  std::string label_;
  GtkWidget* window_;
  WebKitWebView* view_;
  bool crash_reload_pending_ = false;
  bool loaded_once_ = false;
  Closing closing_ = Closing::No;
  guint close_timer_ = 0;
  guint progress_timer_ = 0;
  bool progress_asked_ = false;   // a question for the count is open
  double progress_count_ = -1;    // the count the page gave last
  gint64 progress_at_us_ = 0;     // when it last changed (monotonic clock)
};

// How long a window waits for its page to answer a close (a page whose scripts hang keeps it no
// longer); then how often it reads the page's progress while the page gets ready (a long
// recording saved, say, which takes minutes on a slow machine), and how long it waits at most
// from the last sign of progress. The page's longest step without one is about a second on one
// quiet CPU (handing a CSV of 90 MB to the bridge): its other work comes in slices, and it shows
// progress while the loader writes. A machine ten times slower still passes that step with room.
constexpr guint PAGE_CLOSE_ANSWER_MS = 5000;
constexpr guint PAGE_CLOSE_PROBE_MS = 1000;
constexpr guint PAGE_CLOSE_STALL_MS = 60000;
// The program's exit status when a window went without its page saying it was ready.
constexpr int CLOSED_UNCONFIRMED_EXIT = 1;

class GtkBackend final : public Backend {
 public:
  GtkBackend(BackendSetup setup, WebKitWebContext* context, AccelerationChoice acceleration);
  ~GtkBackend() override;

  int run(std::function<vex::Outcome<vex::Unit>()> on_ready) override;
  void post_to_main(std::function<void()> fn) override;
  Window* window(std::string_view label) override;
  vex::Outcome<Window*> create_window(const WindowOptions& options) override;
  void emit(const std::string& event_json, const std::string& payload_json) override;
  std::filesystem::path user_data_dir() const override;
  std::optional<std::filesystem::path> downloads_dir() const override;

  App& app() { return app_; }
  const Config& config() const { return config_; }
  Bridge& bridge() { return bridge_; }
  WebKitWebContext* context() const { return context_; }
  // The window showing `view`, or nullptr.
  GtkAppWindow* window_of(WebKitWebView* view);
  // The window labelled `label`, or nullptr (also once it is being destroyed).
  GtkAppWindow* app_window(std::string_view label);
  GtkAppWindow* first_window();
  void window_destroyed(const std::string& label);
  void quit(int code);
  bool automation() const { return automation_; }
  // A closing signal came at `at_us` (gtk_signals.cpp): the first closes every window as the
  // user would, the same ending sent again changes nothing, a separate one ends the process.
  void on_closing_signal(int number, const char* name, std::int64_t at_us);
  // A window's close was called off: the count of closing signals starts afresh.
  void close_called_off();
  // A window went without its page saying it was ready (no answer, not ready in time, its web
  // process gone): the program's exit status says so.
  void closed_unconfirmed() { closed_unconfirmed_ = true; }

 private:
  void watch_closing_signals();
  void stop_watching_closing_signals();
  void register_schemes(std::vector<std::pair<std::string, SchemeHandler>> schemes);

  App& app_;
  const Config& config_;
  Bridge& bridge_;
  WebKitWebContext* context_;
  bool automation_ = false;
  AccelerationChoice acceleration_;
  bool acceleration_logged_ = false;
  std::map<std::string, std::unique_ptr<GtkAppWindow>, std::less<>> windows_;
  std::function<vex::Outcome<vex::Unit>()> on_ready_;
  int exit_code_ = 0;
  bool running_ = false;
  bool closed_unconfirmed_ = false;
  SignalCount signal_count_;
  guint signal_source_ = 0;
  std::vector<int> watched_signals_;
};

// Scheme callbacks (gtk_schemes.cpp).
void register_uri_schemes(GtkBackend& backend, std::vector<std::pair<std::string, SchemeHandler>> schemes);
// What the acceleration choice needs to know of this machine (gtk_acceleration.cpp); the GL
// query, the slow part, runs only where a render node exists and no setting forces the choice.
GpuFacts detect_gpu_facts();
// Opens the display for GTK (gtk_init_check). With `without_gl` it leaves this process without
// the GL driver: with acceleration off nothing here draws with GL, yet WebKit opens an EGL
// display here when it starts the web process and GDK probes GLX, each loading the driver (with a
// software renderer, Mesa and LLVM: about 150 ms and 24 MB). The processes started later keep
// the machine's EGL vendors (the web process needs them). Only before any EGL call and while no
// other thread reads the environment.
bool open_display(bool without_gl);
// Turns acceleration off in a view's settings when `mode` says so; the default stays otherwise.
void apply_acceleration(WebKitSettings* settings, Acceleration mode);
// Automation for WebDriver in test builds (gtk_automation.cpp); false when not built in.
bool enable_automation(GtkBackend& backend);
// The page-side bridge script (generated from page_bridge.js at build time).
extern const std::string_view page_bridge_js;

}  // namespace shell::webkitgtk
