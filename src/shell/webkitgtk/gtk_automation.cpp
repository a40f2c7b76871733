// Test builds only: lets WebKitWebDriver drive the app window (VEXMORA_AUTOMATION).
#include <cstdlib>

#include "shell/webkitgtk/gtk_backend.h"

namespace shell::webkitgtk {

#ifdef VEXMORA_AUTOMATION

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  GtkAppWindow* window = static_cast<GtkBackend*>(data)->first_window();
  return window ? window->view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, backend->config().product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), backend);
}

}  // namespace

bool enable_automation(GtkBackend& backend) {
  // WebKitWebDriver reaches the process through the inspector server named in this variable.
  if (!std::getenv("WEBKIT_INSPECTOR_SERVER")) return false;
  webkit_web_context_set_automation_allowed(backend.context(), TRUE);
  g_signal_connect(backend.context(), "automation-started", G_CALLBACK(on_automation_started), &backend);
  return true;
}

#else

bool enable_automation(GtkBackend&) { return false; }

#endif

}  // namespace shell::webkitgtk
