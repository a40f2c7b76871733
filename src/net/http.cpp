// One blocking HTTP request over a libcurl easy handle per hop; redirects followed here so
// each next address passes the caller's policy before it is contacted.
#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace net {

namespace {

using Clock = std::chrono::steady_clock;

// The two deleters let unique_ptr free the easy handle and the header list on every return path of
// perform.
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// curl_global_init must run before any easy handle exists and is not safe to run concurrently;
// call_once runs it a single time even when several threads enter perform together.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// An HTTP token has at least one character, each a letter, a digit or one of the listed symbols.
// Method and header names are both checked with it, so "GET " or an empty name is rejected.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                                  std::string_view::npos;
  });
}

// The explicit length 3 keeps the NUL in the set, which a bare literal would cut off. With CR and
// LF refused, a value cannot start a new header line.
bool is_header_value(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Header names compare without regard to case, so "content-type" matches "Content-Type".
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Only these statuses count as redirects; a 300 or a 304 is returned as a final response.
bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where the write callback puts the body, and why it stopped reading early.
struct Sink {
  CURL* easy = nullptr;
  std::string* body = nullptr;
  // The most bytes the body may hold in total. room below never underflows, because the body is
  // never appended past cap.
  std::size_t cap = 0;
  bool capped = false;
  bool stopped_at_redirect = false;
};

// libcurl calls this for each chunk of body data. Returning a count other than n ends the transfer
// with CURLE_WRITE_ERROR, and perform tells that case apart from a real failure by the two flags.
size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
  char* location = nullptr;
  curl_easy_getinfo(sink->easy, CURLINFO_REDIRECT_URL, &location);
  if (is_redirect_status(status) && location != nullptr) {
    sink->stopped_at_redirect = true;  // a redirect's own body is never needed
    return 0;
  }
  // Example: with cap 10, a body of 8 bytes and a chunk of 5, room is 2. Two bytes are appended,
  // capped is set and the transfer stops.
  const size_t room = sink->cap - sink->body->size();
  if (n > room) {
    sink->body->append(data, room);
    sink->capped = true;
    return 0;  // stop reading here
  }
  sink->body->append(data, n);
  return n;
}

// The state that changes from hop to hop.
struct HopState {
  // The method, body and headers can change between hops: a 303 turns the request into a GET, and
  // a follow_without_secrets verdict drops the secret headers.
  std::string method;
  std::string url;
  std::optional<std::string> body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// An empty result means the request is valid; any other text is the error that perform returns
// without contacting anyone.
std::string checked_request(const Request& request) {
  if (!is_token(request.method)) return "invalid request method";
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_header_value(value)) return "invalid request header";
  }
  return {};
}

// A body is always sent through POSTFIELDS. CUSTOMREQUEST renames the verb, so a PUT with a body
// goes out as PUT, while a POST without a body gets an empty one and still goes out as a POST.
void set_method(CURL* easy, const HopState& hop) {
  if (hop.body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, hop.body->data());
    if (hop.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else if (hop.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (hop.method == "HEAD") {
    // NOBODY makes libcurl send HEAD and not wait for a body.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (hop.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  } else {
    // Any other method without a body, such as DELETE, is sent by name.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
}

curl_slist* header_list(const HopState& hop) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : hop.headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  list = curl_slist_append(list, "Expect:");  // no 100-continue round trip for large bodies
  // libcurl would label a body (or a POST without one) as a form; only the caller names a type.
  bool typed = std::any_of(hop.headers.begin(), hop.headers.end(),
                           [](const auto& header) { return same_name(header.first, "Content-Type"); });
  // An empty "Content-Type:" line removes the header that libcurl would add itself.
  if (!typed) list = curl_slist_append(list, "Content-Type:");
  return list;
}

}  // namespace

// Each hop gets a fresh easy handle, so no option carries over from the last one. The loop ends on
// a final response, an error, the deadline, a refused redirect or too many redirects.
Response perform(const Request& request) {
  init_curl_once();
  Response response;
  if (auto problem = checked_request(request); !problem.empty()) {
    response.error = problem;
    return response;
  }

  // One deadline covers the whole chain, and each hop gets only what remains. Example: with 20 s
  // in all and a first hop of 12 s, the next hop has 8 s.
  const Clock::time_point end = Clock::now() + request.deadline;
  HopState hop{request.method, request.url, request.body, request.headers};
  int redirects = 0;

  for (;;) {
    // The response is reset each hop, so a redirect's status, body and flags never reach the final
    // response.
    response = Response{};
    response.final_url = hop.url;
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (remaining.count() <= 0) {
      response.deadline_hit = true;
      response.error = "timed out after " + std::to_string(request.deadline.count()) + " ms";
      return response;
    }

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
      response.error = "could not start an HTTP request";
      return response;
    }
    CURL* e = easy.get();
    std::unique_ptr<curl_slist, ListDeleter> headers(header_list(hop));
    char error_buffer[CURL_ERROR_SIZE] = {0};
    // The sink writes into response.body, which the reset above has just emptied.
    Sink sink{e, &response.body, request.body_cap};

    curl_easy_setopt(e, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // libcurl must not follow redirects itself; the loop below does, so that the policy sees each
    // next address before it is contacted.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy together with a no-proxy list of "*" connects directly, whatever the proxy
    // environment variables say.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    // NOSIGNAL keeps libcurl from using signals for its time-outs, which matters when requests run
    // off the main thread.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, request.tcp_nodelay ? 1L : 0L);
    if (!request.accept_encoding.empty()) {
      curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, request.accept_encoding.c_str());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    set_method(e, hop);

    const auto hop_start = Clock::now();
    const CURLcode code = curl_easy_perform(e);
    // The status is read even after a failure. It is 0 when no head arrived, and body_failed below
    // relies on that.
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.status);
    response.capped = sink.capped;

    // A write error that write_body raised on purpose, for the cap or a redirect, is not a
    // failure.
    const bool stopped_by_us =
        code == CURLE_WRITE_ERROR && (sink.capped || sink.stopped_at_redirect);
    if (code != CURLE_OK && !stopped_by_us) {
      response.error = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
      response.body_failed = response.status != 0;  // the head had arrived
      if (code == CURLE_OPERATION_TIMEDOUT) {
        // A connect time-out shorter than what was left is not the overall deadline.
        curl_off_t connected = 0;
        curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connected);
        // Example: with 20 s left and a 10 s connect time-out, no connection after 10 s means the
        // connect gave up, so deadline_hit stays false.
        const bool connect_gave_up = connected == 0 && request.connect_timeout < remaining &&
                                     Clock::now() - hop_start < remaining;
        response.deadline_hit = !connect_gave_up;
      }
      return response;
    }
    // In fail mode a capped body is an error; in truncate mode the cut body is returned as a
    // success.
    if (sink.capped && request.cap_mode == CapMode::fail) {
      response.error = "the response body is larger than " + std::to_string(request.body_cap) +
                       " bytes";
      response.body_failed = true;
      return response;
    }

    char* location = nullptr;
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
    // A status that is not a redirect, or a redirect without a Location, ends the chain with this
    // response.
    if (!is_redirect_status(response.status) || location == nullptr) return response;

    const std::string next(location);
    // With max_redirects 5, five redirects are followed and the sixth fails, when the counter
    // reaches 6.
    if (++redirects > request.max_redirects) {
      response.error = "too many redirects (more than " + std::to_string(request.max_redirects) + ")";
      return response;
    }
    // Without a policy, every redirect is refused.
    const Verdict verdict = request.redirect_policy
                                ? request.redirect_policy(Hop{hop.url, next, response.status})
                                : Verdict::refuse;
    if (verdict == Verdict::refuse) {
      response.error = "redirect to " + next + " refused";
      return response;
    }
    // The secret headers are matched by name without regard to case, and they stay dropped for
    // every later hop.
    if (verdict == Verdict::follow_without_secrets) {
      std::erase_if(hop.headers, [&](const auto& header) {
        return std::any_of(request.secret_headers.begin(), request.secret_headers.end(),
                           [&](const std::string& secret) { return same_name(secret, header.first); });
      });
    }
    // A 303 always becomes a GET, and a 301 or 302 does so only for a POST. A 307 or 308 keeps its
    // method and body, and a HEAD stays a HEAD.
    const bool becomes_get = response.status == 303 ||
                             ((response.status == 301 || response.status == 302) &&
                              hop.method == "POST");
    if (becomes_get && hop.method != "HEAD") {
      hop.method = "GET";
      hop.body.reset();
      // The headers that describe the body leave together with it.
      std::erase_if(hop.headers, [](const auto& header) {
        return same_name(header.first, "Content-Type") || same_name(header.first, "Content-Length");
      });
    }
    // The next hop goes to the absolute address that libcurl resolved from Location.
    hop.url = next;
  }
}

}  // namespace net
