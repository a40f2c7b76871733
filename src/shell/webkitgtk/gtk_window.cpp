// App windows: the GTK window and its web view, kept on the app origin; close (the page's
// close handlers first, for as long as they show progress), crash recovery.
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "shell/access.h"
#include "shell/bridge.h"
#include "shell/webkitgtk/gtk_backend.h"
#include "util/log.h"
#include "util/startup_trace.h"

namespace shell::webkitgtk {

namespace {

// Runs when the page asks its view to close: the window is destroyed at once, without a
// delete-event, so the page's close handlers are not asked and the destroy handler still reports
// the window to the backend.
void on_view_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// Records the startup mark on the first map only: the handler disconnects itself, and returning
// FALSE lets the event go on to other handlers.
gboolean on_first_map(GtkWidget* window, GdkEvent*, gpointer) {
  vex::startup_mark("window shown");
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_first_map), nullptr);
  return FALSE;
}

// Keeps every window on the app origin. A navigation is used only when allows_address accepts its
// address. Every request for a new window is refused. TRUE means the decision is made here; FALSE
// leaves the other kinds to WebKit's default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* window = static_cast<GtkAppWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (window->allows_address(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        vex::log_line("[shell] refused to navigate the window \"" + window->label() + "\" away from the app");
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// Forwards to the window that was connected with the view, with its reason.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  static_cast<GtkAppWindow*>(data)->on_web_process_terminated(reason);
}

// Only a finished load matters; it clears the crash-reload guard and marks the first page load.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkAppWindow*>(data)->on_load_finished();
}

// Carries the label by value, so the backend can be told which window went after the window itself
// is destroyed.
struct DestroyData {
  GtkBackend* backend;
  std::string label;
};

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* d = static_cast<DestroyData*>(data);
  d->backend->window_destroyed(d->label);
}

// Frees the DestroyData when its signal connection is dropped, which at the latest is when the
// window is finalized.
void free_destroy_data(gpointer data, GClosure*) { delete static_cast<DestroyData*>(data); }

// For GTK, TRUE keeps the window open: on_close_requested returns true while it has taken over the
// close, and false lets GTK destroy the window at once.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  return static_cast<GtkAppWindow*>(data)->on_close_requested() ? TRUE : FALSE;
}

// Starts the page's close handlers (page_bridge.js): true at once when they run, before they
// have done anything, so that a page that answers is told from one that hangs.
constexpr const char* ASK_SCRIPT =
    "return typeof window.__VEXMORA_CLOSING__ === 'function' ? window.__VEXMORA_CLOSING__() : false;";
// Tells the page's bridge (page_bridge.js) that the page is being replaced: it settles no more
// calls, so the calls that the navigation cuts off are not reported as failures. The script runs
// in the web process before the load that follows it, as messages to one page keep their order.
constexpr const char* LEAVING_SCRIPT =
    "if (typeof window.__VEXMORA_LEAVING__ === 'function') window.__VEXMORA_LEAVING__();";
// Settles once the handlers have: false when one of them keeps the window open.
constexpr const char* READY_SCRIPT = "return window.__VEXMORA_CLOSED__();";
// The page's count of signs that its work towards the close goes on (page_bridge.js).
constexpr const char* PROGRESS_SCRIPT =
    "return typeof window.__VEXMORA_PROGRESS__ === 'function' ? window.__VEXMORA_PROGRESS__() : 0;";

// Names the window a close callback is for: looked up again when it comes, so a window that
// went meanwhile is never touched.
struct CloseCall {
  GtkBackend* backend;
  std::string label;
};

// The destroy notify of the timeout sources; each source frees its own CloseCall when it is
// removed.
void free_close_call(gpointer data) { delete static_cast<CloseCall*>(data); }

// The boolean that a script call gave, or none (an error, a crashed web process, another value).
std::optional<bool> boolean_result(GObject* view, GAsyncResult* result) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  std::optional<bool> out;
  if (value && jsc_value_is_boolean(value)) out = jsc_value_to_boolean(value) != FALSE;
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  return out;
}

void page_answered_close(GObject* view, GAsyncResult* result, gpointer data) {
  // Takes ownership of the CloseCall given to run_in_page, so it is freed even when the window
  // went meanwhile.
  std::unique_ptr<CloseCall> call(static_cast<CloseCall*>(data));
  const std::optional<bool> handlers_run = boolean_result(view, result);
  if (GtkAppWindow* window = call->backend->app_window(call->label)) window->on_close_answered(handlers_run);
}

void page_ready_to_close(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<CloseCall> call(static_cast<CloseCall*>(data));
  const std::optional<bool> may_go = boolean_result(view, result);
  if (GtkAppWindow* window = call->backend->app_window(call->label)) window->on_close_ready(may_go);
}

// Same as boolean_result, but for the page's number. A non-number, such as undefined from a page
// without a bridge, reads as no count.
void page_progress_read(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<CloseCall> call(static_cast<CloseCall*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  std::optional<double> count;
  if (value && jsc_value_is_number(value)) count = jsc_value_to_double(value);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  if (GtkAppWindow* window = call->backend->app_window(call->label)) window->on_progress_read(count);
}

// Repeats every PAGE_CLOSE_PROBE_MS while the window exists. Returning G_SOURCE_REMOVE for a
// vanished window frees the CloseCall through free_close_call.
gboolean progress_due(gpointer data) {
  auto* call = static_cast<CloseCall*>(data);
  GtkAppWindow* window = call->backend->app_window(call->label);
  if (!window) return G_SOURCE_REMOVE;
  window->on_progress_due();
  return G_SOURCE_CONTINUE;
}

// One-shot: the source, and its CloseCall, end after this call.
gboolean close_wait_over(gpointer data) {
  auto* call = static_cast<CloseCall*>(data);
  if (GtkAppWindow* window = call->backend->app_window(call->label)) window->on_close_wait_over();
  return G_SOURCE_REMOVE;
}

// Returns a new reference that the caller must unref, or null for empty or undecodable data. The
// loader owns the pixbuf it hands out, hence the extra ref before the loader is unreffed.
GdkPixbuf* pixbuf_from_png(std::string_view png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    // The loader is closed on the failure path too, before it is released.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

vex::Outcome<Window*> GtkBackend::create_window(const WindowOptions& options) {
  // The checks come before anything is allocated, so a refused window leaves nothing behind.
  if (options.label.empty()) return vex::fail("a window needs a label");
  if (windows_.count(options.label)) return vex::fail("a window labelled \"" + options.label + "\" exists already");
  if (origin_of(options.url) != config_.app_origin) return vex::fail("the first address is outside the app: " + options.url);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start in the top frame, so the bridge's functions exist before any of the
  // page's own scripts run.
  WebKitUserScript* script = webkit_user_script_new(page_script_with_limits(page_bridge_js).c_str(),
                                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  apply_acceleration(settings, acceleration_.mode);
  // The acceleration line is logged for the first window only.
  if (!acceleration_logged_) vex::log_line(acceleration_log_line(acceleration_));
  acceleration_logged_ = true;
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            automation_ ? TRUE : FALSE, nullptr));
  // The view holds its own references to the settings and the content manager, so these are
  // released here.
  g_object_unref(settings);
  g_object_unref(content);
  if (!view) return vex::fail("cannot create the web view");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) {
    // The view is still floating, so it is sunk and then unreffed to free it.
    g_object_ref_sink(view);
    g_object_unref(view);
    return vex::fail("cannot create the window");
  }
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  if (options.min_width > 0 || options.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = options.min_width;
    hints.min_height = options.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (GdkPixbuf* icon = pixbuf_from_png(config_.window_icon_png)) {
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window), view);

  // windows_ owns the window object. The handlers below get the raw pointer; async callbacks use
  // the label instead.
  auto owned = std::make_unique<GtkAppWindow>(*this, options, window, WEBKIT_WEB_VIEW(view));
  GtkAppWindow* raw = owned.get();
  windows_.emplace(options.label, std::move(owned));

  // This handler gets the GTK window, not the app window.
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), window);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), raw);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), raw);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(window, "map-event", G_CALLBACK(on_first_map), nullptr);
  // The DestroyData is freed through free_destroy_data when this connection is dropped.
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_window_destroy), new DestroyData{this, options.label},
                        free_destroy_data, GConnectFlags(0));

  // The load starts the web process; GTK reloads its theme for the dark preference meanwhile,
  // before the window first shows.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options.url.c_str());
  // The dark preference is a global GTK setting, so it applies to every window, not only this one.
  if (options.dark_theme) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  return static_cast<Window*>(raw);
}

GtkAppWindow::GtkAppWindow(GtkBackend& backend, const WindowOptions& options, GtkWidget* window,
                           WebKitWebView* view)
    : backend_(backend), label_(options.label), window_(window), view_(view) {}

GtkAppWindow::~GtkAppWindow() = default;

// Returns true whenever the close is taken over or already going on, so repeated requests during a
// close change nothing. Returns false only when no app page is loaded to ask.
bool GtkAppWindow::on_close_requested() {
  if (closing_ != Closing::No) return true;
  const char* uri = webkit_web_view_get_uri(view_);
  // A null URI (nothing loaded yet) or a foreign page has no bridge to ask.
  if (!uri || origin_of(uri) != backend_.config().app_origin) return false;  // no app page to ask
  closing_ = Closing::Asked;
  // Both go at once: the page runs them in this order, and when its handlers settle at once the
  // second answer follows the first without another round trip.
  run_in_page(ASK_SCRIPT, page_answered_close);
  run_in_page(READY_SCRIPT, page_ready_to_close);
  // A single timer of PAGE_CLOSE_ANSWER_MS covers the first answer; watch_progress replaces it
  // once the handlers are known to run.
  wait_for_page(PAGE_CLOSE_ANSWER_MS);
  return true;
}

// Counts only while Asked. No answer closes without confirmation. False means the page has no
// close handlers, so the window closes at once. True moves the close to Working, under the
// progress watch.
void GtkAppWindow::on_close_answered(std::optional<bool> handlers_run) {
  if (closing_ != Closing::Asked) return;
  if (!handlers_run) {
    close_unconfirmed("could not be asked to close");
  } else if (!*handlers_run) {
    close_now();
  } else {
    closing_ = Closing::Working;
    watch_progress();
  }
}

// Accepted in Asked or Working, and ignored once the close was called off. False means a handler
// kept the window open: the timers stop, and the backend's signal count is told.
void GtkAppWindow::on_close_ready(std::optional<bool> may_go) {
  if (closing_ == Closing::No) return;
  if (!may_go) {
    close_unconfirmed("could not say whether it was ready to close");
  } else if (*may_go) {
    close_now();
  } else {
    call_off_close();
    backend_.close_called_off();
  }
}

void GtkAppWindow::on_close_wait_over() {
  // GLib drops the source when this callback returns, so zeroing the id keeps later code from
  // removing a source that is gone.
  close_timer_ = 0;  // its source ends as the callback returns
  // Only the first answer is timed this way: in Asked, a page that never answered is closed
  // unconfirmed; otherwise the window just closes.
  if (closing_ == Closing::Asked) {
    close_unconfirmed("did not answer the close within " + std::to_string(PAGE_CLOSE_ANSWER_MS / 1000) + " s");
  } else {
    close_now();
  }
}

// Replaces the answer timer with the progress probe. progress_count_ starts at -1, so a first
// count of 0 differs from it and counts as progress.
void GtkAppWindow::watch_progress() {
  if (close_timer_ != 0) g_source_remove(close_timer_);
  close_timer_ = 0;
  progress_at_us_ = g_get_monotonic_time();
  progress_count_ = -1;
  progress_asked_ = false;
  if (progress_timer_ != 0) g_source_remove(progress_timer_);
  progress_timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, PAGE_CLOSE_PROBE_MS, progress_due,
                                       new CloseCall{&backend_, label_}, free_close_call);
}

void GtkAppWindow::on_progress_due() {
  if (closing_ != Closing::Working) return;
  // A stall is PAGE_CLOSE_STALL_MS with no change of count since the last change, or since the
  // watch started. A page without a progress function always reports 0, so it is closed once the
  // stall has passed.
  if (g_get_monotonic_time() - progress_at_us_ >= gint64{PAGE_CLOSE_STALL_MS} * 1000) {
    close_unconfirmed("was not ready to close and showed no progress for " +
                      std::to_string(PAGE_CLOSE_STALL_MS / 1000) + " s");
    return;
  }
  // Keeps at most one progress question open at a time.
  if (progress_asked_) return;  // a page busy for a moment answers the open question later
  progress_asked_ = true;
  webkit_web_view_call_async_javascript_function(view_, PROGRESS_SCRIPT, -1, nullptr, nullptr, nullptr, nullptr,
                                                 page_progress_read, new CloseCall{&backend_, label_});
}

void GtkAppWindow::on_progress_read(std::optional<double> count) {
  // Cleared in every state, so a late answer cannot block the next question.
  progress_asked_ = false;
  // Ignores no count, the same count, and answers that arrive after the close ended or was called
  // off.
  if (closing_ != Closing::Working || !count || *count == progress_count_) return;
  progress_count_ = *count;
  progress_at_us_ = g_get_monotonic_time();
}

// Logs the reason, tells the backend, and then closes the window as close_now does.
void GtkAppWindow::close_unconfirmed(const std::string& why) {
  vex::log_line("[shell] the page of the window \"" + label_ + "\" " + why + "; closing it anyway");
  backend_.closed_unconfirmed();
  close_now();
}

// The signal path to the same close as the window's close button. When there is no page to ask,
// close_as_user destroys the window itself, as GTK would after delete-event returned false.
void GtkAppWindow::close_as_user() {
  if (!on_close_requested()) close_now();
}

// Each call gets its own CloseCall, which its completion callback frees.
void GtkAppWindow::run_in_page(const char* script, GAsyncReadyCallback done) {
  webkit_web_view_call_async_javascript_function(view_, script, -1, nullptr, nullptr, nullptr, nullptr, done,
                                                 new CloseCall{&backend_, label_});
}

// Only one answer timer exists at a time; a new wait replaces the previous one.
void GtkAppWindow::wait_for_page(guint ms) {
  if (close_timer_ != 0) g_source_remove(close_timer_);
  close_timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, close_wait_over, new CloseCall{&backend_, label_},
                                    free_close_call);
}

// Returns to No and removes both timers. Answers that arrive later find closing_ at No and do
// nothing.
void GtkAppWindow::call_off_close() {
  closing_ = Closing::No;
  if (close_timer_ != 0) g_source_remove(close_timer_);
  close_timer_ = 0;
  if (progress_timer_ != 0) g_source_remove(progress_timer_);
  progress_timer_ = 0;
}

void GtkAppWindow::close_now() {
  call_off_close();
  gtk_widget_destroy(window_);
}

// Only a successful load re-arms the crash reload, so a page gets one reload for each crash until
// it loads again.
void GtkAppWindow::on_load_finished() {
  crash_reload_pending_ = false;
  if (!loaded_once_) vex::startup_mark("page loaded");
  loaded_once_ = true;
}

bool GtkAppWindow::allows_address(const char* uri) const {
  if (!uri) return false;
  // about:blank and about:srcdoc load nothing from anywhere
  if (std::strncmp(uri, "about:", 6) == 0) return true;
  return origin_of(uri) == backend_.config().app_origin;
}

vex::Outcome<vex::Unit> GtkAppWindow::navigate(const std::string& url) {
  if (origin_of(url) != backend_.config().app_origin) return vex::fail("The address is outside the app: " + url);
  // Fire-and-forget with no callback; it reaches the page before the load that follows.
  webkit_web_view_evaluate_javascript(view_, LEAVING_SCRIPT, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  webkit_web_view_load_uri(view_, url.c_str());
  return vex::Unit{};
}

void GtkAppWindow::on_web_process_terminated(WebKitWebProcessTerminationReason reason) {
  // An end requested through the API is not a crash and is left alone.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
  // A close in progress cannot go on without the web process, so the window is closed unconfirmed.
  if (closing_ != Closing::No) {  // what the close waited for went with it
    close_unconfirmed(std::string("ended as its web process ") + why);
    return;
  }
  // A second crash before any load finishes is not reloaded, so a page that crashes on every load
  // does not loop.
  if (crash_reload_pending_) {
    vex::log_line(std::string("[shell] the web process ") + why + " again before the page loaded; not reloading");
    return;
  }
  vex::log_line(std::string("[shell] the web process ") + why + "; reloading the page");
  crash_reload_pending_ = true;
  webkit_web_view_reload(view_);
}

}  // namespace shell::webkitgtk
