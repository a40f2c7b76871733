// The account server request over the HTTP layer.
#include "loader/account/api_request.h"

#include <glib.h>

#include <cstdlib>

#include "loader/account/text_rules.h"
#include "loader/account/token_store.h"
#include "net/http.h"
#include "net/url.h"
#include "util/loader_version.h"

namespace loader {

namespace {

// Full Unicode upper-casing ("poſt" is "POST").
std::string upper_cased(std::string_view text) {
  gchar* upper = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
  std::string out = upper != nullptr ? upper : "";
  g_free(upper);
  return out;
}

// Text of `bytes`, each sequence that is not UTF-8 replaced by U+FFFD. NUL is valid UTF-8
// (U+0000) and stays; GLib counts it invalid, so each run between NULs is made valid apart.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t start = 0;;) {
    const std::size_t nul = bytes.find('\0', start);
    const std::string_view run = bytes.substr(start, nul == std::string_view::npos ? nul : nul - start);
    if (g_utf8_validate(run.data(), static_cast<gssize>(run.size()), nullptr)) {
      out.append(run);
    } else {
      gchar* valid = g_utf8_make_valid(run.data(), static_cast<gssize>(run.size()));
      out.append(valid);
      g_free(valid);
    }
    if (nul == std::string_view::npos) return out;
    out.push_back('\0');
    start = nul + 1;
  }
}

// Redirects stay on http and https and never carry the bearer token on.
net::Verdict redirect_policy(const net::Hop& hop) {
  return net::origin_of(hop.to) ? net::Verdict::follow_without_secrets : net::Verdict::refuse;
}

}  // namespace

nlohmann::ordered_json to_json(const ApiResponse& response) {
  nlohmann::ordered_json out;
  out["status"] = response.status;
  out["body"] = response.body;
  return out;
}

vex::Outcome<ApiRequest> check_api_request(std::string_view method, std::string path,
                                           std::optional<std::string> token,
                                           std::optional<std::string> body) {
  if (path.empty() || path.front() != '/' || path.find("://") != std::string::npos ||
      path.size() > LONGEST_API_PATH || has_control_character(path)) {
    return vex::fail(std::string(INVALID_REQUEST_PATH));
  }
  std::string upper = upper_cased(method);
  if (upper != "GET" && upper != "POST" && upper != "PUT" && upper != "DELETE") {
    return vex::fail(std::string(INVALID_REQUEST_METHOD));
  }
  if (token && token->empty()) token.reset();
  if (token && !check_device_token(*token)) return vex::fail(std::string(UNREACHABLE_TEXT));
  return ApiRequest{std::move(upper), std::move(path), std::move(token), std::move(body)};
}

const std::string_view DEFAULT_API_BASE = VEXMORA_API_BASE;

std::string api_base() {
  const char* value = std::getenv("KVQ_API_BASE");
  if (value != nullptr && g_utf8_validate(value, -1, nullptr)) return value;
  return std::string(DEFAULT_API_BASE);
}

vex::Outcome<ApiResponse> api_request_blocking(const ApiRequest& request, const std::string& base,
                                               ApiLimits limits) {
  net::Request http;
  http.method = request.method;
  http.url = base + request.path;
  http.headers.emplace_back("User-Agent", std::string("VexmoraDesktop/") + vex::LOADER_VERSION);
  if (request.token) http.headers.emplace_back("Authorization", "Bearer " + *request.token);
  if (request.body) http.headers.emplace_back("Content-Type", "application/json");
  http.body = request.body;
  http.deadline = limits.deadline;
  http.connect_timeout = API_CONNECT_TIMEOUT;
  http.max_redirects = API_MAX_REDIRECTS;
  http.redirect_policy = redirect_policy;
  http.secret_headers = {"Authorization"};
  http.tcp_nodelay = true;
  http.body_cap = limits.body_cap;
  http.cap_mode = net::CapMode::fail;
  http.accept_encoding = "gzip";

  net::Response response = net::perform(http);
  // A status that arrived stands even when its body could not be read whole.
  bool answered = response.error.empty() || (response.body_failed && response.status != 0);
  if (!answered) return vex::fail(std::string(UNREACHABLE_TEXT));
  ApiResponse out;
  out.status = static_cast<std::uint16_t>(response.status);
  if (response.error.empty()) out.body = lossy_utf8(response.body);
  return out;
}

}  // namespace loader
