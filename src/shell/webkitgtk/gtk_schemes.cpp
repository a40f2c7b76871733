// URI scheme handlers: the application's schemes (e.g. kvq) and the ipc: command bridge.
#include <libsoup/soup.h>

#include <algorithm>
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

enum class BodyRead { Ended, TooLong, More };

// Appends the stream's bytes to `out` until the stream ends, `out` passes `max_bytes`, or it
// passes `stop_after` (then more may follow). Each read goes straight into the end of `out`, whose
// room grows by doubling, so a body of tens of MB is copied once, by the stream.
BodyRead read_stream(GInputStream* stream, std::string& out, std::size_t max_bytes, std::size_t stop_after,
                     std::size_t chunk) {
  for (;;) {
    const std::size_t had = out.size();
    const std::size_t room = std::min(chunk, max_bytes - had + 1);  // one byte over tells a long body
    out.resize(had + room);
    const gssize n = g_input_stream_read(stream, out.data() + had, room, nullptr, nullptr);
    out.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n <= 0) return BodyRead::Ended;
    if (out.size() > max_bytes) return BodyRead::TooLong;
    if (out.size() > stop_after) return BodyRead::More;
  }
}

// A body being read on a thread of GIO's pool, as GIO runs a stream's reads when they are asked
// for asynchronously; its answer goes to `done` on the main loop.
struct BodyReading {
  std::string body;
  std::size_t max_bytes;
  BodyDone done;
  BodyRead result = BodyRead::More;
};

void read_rest_in_thread(GTask* task, gpointer source, gpointer data, GCancellable*) {
  auto* reading = static_cast<BodyReading*>(data);
  constexpr std::size_t kChunk = 4 * 1024 * 1024;
  reading->result = read_stream(G_INPUT_STREAM(source), reading->body, reading->max_bytes, reading->max_bytes, kChunk);
  g_task_return_boolean(task, TRUE);
}

void on_rest_read(GObject*, GAsyncResult* result, gpointer) {
  auto* reading = static_cast<BodyReading*>(g_task_get_task_data(G_TASK(result)));
  if (reading->result == BodyRead::TooLong) {
    reading->done(std::nullopt);
  } else {
    reading->done(std::move(reading->body));
  }
}

// Reads the request's body and hands it to `done`: at once when it ends within `quick_bytes`,
// otherwise from the main loop once the rest has been read on another thread. WebKit hands over
// a new reference to the stream with every call; it is released on the main thread either way.
void read_body(WebKitURISchemeRequest* request, std::size_t max_bytes, std::size_t quick_bytes, BodyDone done) {
  std::unique_ptr<GInputStream, decltype(&g_object_unref)> stream(webkit_uri_scheme_request_get_http_body(request),
                                                                  g_object_unref);
  if (!stream) {
    done(std::string());
    return;
  }
  std::string body;
  switch (read_stream(stream.get(), body, max_bytes, quick_bytes, 64 * 1024)) {
    case BodyRead::Ended:
      done(std::move(body));
      return;
    case BodyRead::TooLong:
      done(std::nullopt);
      return;
    case BodyRead::More:
      break;
  }
  auto* reading = new BodyReading{std::move(body), max_bytes, std::move(done)};
  GTask* task = g_task_new(stream.get(), nullptr, on_rest_read, nullptr);  // holds the stream
  g_task_set_task_data(task, reading, [](gpointer data) { delete static_cast<BodyReading*>(data); });
  g_task_run_in_thread(task, read_rest_in_thread);
  g_object_unref(task);
}

void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  IpcRequest ipc;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  ipc.method = method ? method : "";
  const char* path = webkit_uri_scheme_request_get_path(request);
  ipc.path = path ? path : "";
  if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr)) {
    const char* query = g_uri_get_query(uri);
    ipc.query = query ? query : "";
    g_uri_unref(uri);
  }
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
  ipc.read_body = [request](std::size_t max_bytes, std::size_t quick_bytes, BodyDone done) {
    read_body(request, max_bytes, quick_bytes, std::move(done));
  };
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
