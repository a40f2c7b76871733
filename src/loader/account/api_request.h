// The account server request: argument checks, the base address and one HTTP request with the
// account server's limits, headers and error sentences.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/outcome.h"

namespace loader {

inline constexpr std::string_view INVALID_REQUEST_PATH = "Invalid request path.";
inline constexpr std::string_view INVALID_REQUEST_METHOD = "Invalid request method.";
inline constexpr std::string_view UNREACHABLE_TEXT = "Couldn't reach Vexmora. Check your internet connection.";

inline constexpr std::size_t LONGEST_API_PATH = 256;  // UTF-8 bytes
inline constexpr std::chrono::milliseconds API_DEADLINE{25000};
inline constexpr std::chrono::milliseconds API_CONNECT_TIMEOUT{30000};
inline constexpr int API_MAX_REDIRECTS = 5;
inline constexpr std::size_t API_BODY_CAP = 10'485'760;

// A request that passed the checks; `method` is upper case.
struct ApiRequest {
  std::string method;
  std::string path;
  std::optional<std::string> token;  // absent when the page gave none or an empty one
  std::optional<std::string> body;   // JSON text, sent as it is
};

// The HTTP status of the final response, whatever it is, and its body as text (empty when it
// could not be read whole).
struct ApiResponse {
  std::uint16_t status = 0;
  std::string body;
};

// {"status","body"} in this order.
nlohmann::ordered_json to_json(const ApiResponse& response);

// The checks, in this order: the path (non-empty, starts with "/", no "://", at most 256 bytes,
// no control character), then the method (upper-cased, one of GET, POST, PUT, DELETE), then the
// token, which must pass check_device_token, so it can never add a header line.
vex::Outcome<ApiRequest> check_api_request(std::string_view method, std::string path,
                                           std::optional<std::string> token,
                                           std::optional<std::string> body);

// The built-in base address of the account server (a build setting, no trailing "/").
extern const std::string_view DEFAULT_API_BASE;

// "KVQ_API_BASE" when set to valid UTF-8 (used unchanged, empty included), else the built-in
// base address. Read on every call.
std::string api_base();

struct ApiLimits {
  std::chrono::milliseconds deadline = API_DEADLINE;
  std::size_t body_cap = API_BODY_CAP;
};

// One request to `base` followed by the path, on a client of its own. The client offers gzip and
// sends its own "Accept: */*", "Host" and "Content-Length". Any HTTP status is a
// result; only the absence of one is an error, the one sentence above (its cause is dropped).
vex::Outcome<ApiResponse> api_request_blocking(const ApiRequest& request, const std::string& base,
                                               ApiLimits limits = {});

}  // namespace loader
