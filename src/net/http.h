// The loader's HTTP client: one blocking request over libcurl with every limit set by the caller.
//
// Usage:
//   net::Request request;
//   request.url = "https://example.test/v1/me";
//   request.headers = {{"Authorization", "Bearer " + token}, {"User-Agent", agent}};
//   request.deadline = std::chrono::seconds(20);
//   request.connect_timeout = std::chrono::seconds(30);
//   request.max_redirects = 5;
//   request.redirect_policy = [](const net::Hop& hop) { return net::Verdict::follow; };
//   request.body_cap = 1'000'000;                 // with cap_mode truncate or fail
//   net::Response response = net::perform(request);
//   if (!response.error.empty()) { /* transport failure; response.status may still be set */ }
//
// Only http and https are spoken; proxy settings of the environment are never read; redirects
// are followed here, hop by hop, each one put to the caller's policy first. The layer writes
// nothing to the log: error texts are handed back to the caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

// One redirect the server asked for: the address answered, the status and the next address
// (already resolved against the answered one).
struct Hop {
  std::string_view from;
  std::string_view to;
  long status;
};

enum class Verdict {
  refuse,                  // the request fails with a transport error naming the address
  follow,                  // next hop with the same headers
  follow_without_secrets,  // next hop without the headers named in Request::secret_headers
};

enum class CapMode {
  truncate,  // keep the first body_cap bytes, stop reading, no error (Response::capped set)
  fail,      // stop reading and fail with a transport error
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;

  std::chrono::milliseconds deadline{20000};         // the whole request, all hops together
  std::chrono::milliseconds connect_timeout{30000};  // each connection attempt
  int max_redirects = 0;                             // more is a transport error
  // Asked before every hop; without a policy every redirect is refused.
  std::function<Verdict(const Hop&)> redirect_policy;
  std::vector<std::string> secret_headers;  // names, any letter case; see Verdict

  bool tcp_nodelay = false;
  // Content codings offered in "Accept-Encoding" ("gzip"); the body comes back decoded and the
  // cap counts decoded bytes. Empty: none offered.
  std::string accept_encoding;
  std::size_t body_cap = 25'000'000;
  CapMode cap_mode = CapMode::fail;
};

struct Response {
  // The status of the last response whose head arrived, also when the deadline or the cap
  // then cut its body; 0 when none arrived.
  long status = 0;
  std::string body;       // the bytes read (of the last response), at most body_cap
  std::string final_url;  // the address that gave the last response
  bool capped = false;    // the body reached body_cap and reading stopped there
  bool deadline_hit = false;
  std::string error;         // the transport failure's description; empty on success
  bool body_failed = false;  // the failure came while reading the body of the last response
};

// Sends the request and waits for the answer. Redirects (301, 302, 303, 307, 308 with a
// Location) are followed as browsers do: 303, and 301/302 after a POST, become a GET without
// a body; 307 and 308 keep method and body. An HTTP error status is not a failure here.
Response perform(const Request& request);

}  // namespace net
