// URI scheme handlers: the application's schemes (e.g. kvq) and the ipc: command bridge.
#include <libsoup/soup.h>

#include <memory>
#include <optional>

#include "shell/webkitgtk/gtk_backend.h"
#include "util/log.h"

namespace shell::webkitgtk {

namespace {

constexpr const char* kIpcScheme = "ipc";

void finish_request(WebKitURISchemeRequest* request, int status, const std::vector<std::pair<std::string, std::string>>& headers,
                    const std::string& body) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

struct SchemeEntry {
  GtkBackend* backend;
  SchemeHandler handler;
};

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* entry = static_cast<SchemeEntry*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  SchemeRequest req{uri ? uri : "", path && *path ? path : "/"};
  SchemeResponse response;
  try {
    response = entry->handler(entry->backend->app(), req);
  } catch (const std::exception& e) {
    vex::log_line(std::string("[shell] ") + req.uri + ": " + e.what());
    response = SchemeResponse{500, {}, {}};
  }
  finish_request(request, response.status, response.headers, response.body);
}

void free_scheme_entry(gpointer data) { delete static_cast<SchemeEntry*>(data); }

// A call waiting for its answer; holds the web view's request until then.
class GtkPendingRequest final : public PendingRequest {
 public:
  GtkPendingRequest(WebKitURISchemeRequest* request, std::string origin)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), origin_(std::move(origin)) {}
  ~GtkPendingRequest() override { g_object_unref(request_); }

  void finish(int status, std::string_view content_type, const std::string& body) override {
    std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Type", std::string(content_type)},
        {"Cache-Control", "no-store"},
    };
    // The page reads the answer through CORS; a refused caller gets its refusal text too.
    if (!origin_.empty()) headers.emplace_back("Access-Control-Allow-Origin", origin_);
    finish_request(request_, status, headers, body);
  }

 private:
  WebKitURISchemeRequest* request_;
  std::string origin_;
};

// Reads the request's body, or nothing once it passes `max_bytes`. WebKit hands over a new
// reference to the stream with every call, so it is released here on every path.
std::optional<std::string> read_body(WebKitURISchemeRequest* request, std::size_t max_bytes) {
  std::string out;
  std::unique_ptr<GInputStream, decltype(&g_object_unref)> stream(
      webkit_uri_scheme_request_get_http_body(request), g_object_unref);
  if (!stream) return out;
  char buffer[64 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    if (static_cast<std::size_t>(n) > max_bytes - out.size()) return std::nullopt;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  IpcRequest ipc;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  ipc.method = method ? method : "";
  const char* path = webkit_uri_scheme_request_get_path(request);
  ipc.path = path ? path : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    const char* origin = soup_message_headers_get_one(headers, "Origin");
    ipc.origin = origin ? origin : "";
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (view) {
    const char* uri = webkit_web_view_get_uri(view);
    ipc.view_uri = uri ? uri : "";
    if (GtkAppWindow* window = backend->window_of(view)) ipc.window_label = window->label();
  }
  ipc.read_body = [request](std::size_t max_bytes) { return read_body(request, max_bytes); };
  backend->bridge().handle(ipc, std::make_unique<GtkPendingRequest>(request, ipc.origin));
}

}  // namespace

void register_uri_schemes(GtkBackend& backend, std::vector<std::pair<std::string, SchemeHandler>> schemes) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(backend.context());
  for (auto& [name, handler] : schemes) {
    webkit_web_context_register_uri_scheme(backend.context(), name.c_str(), on_app_scheme,
                                           new SchemeEntry{&backend, std::move(handler)}, free_scheme_entry);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  }
  webkit_web_context_register_uri_scheme(backend.context(), kIpcScheme, on_ipc_scheme, &backend, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
}

}  // namespace shell::webkitgtk
