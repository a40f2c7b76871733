// The account server request: the argument checks in their order, the base address, and the
// request itself against a loopback server (headers, statuses, redirects, caps, deadlines).
#include "loader/account/api_request.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "loopback_http.h"

namespace {

using namespace std::chrono_literals;
using testing_fixtures::Exchange;
using testing_fixtures::LoopbackHttp;
using testing_fixtures::SeenRequest;

const std::string PATH_ERROR(loader::INVALID_REQUEST_PATH);
const std::string METHOD_ERROR(loader::INVALID_REQUEST_METHOD);
const std::string UNREACHABLE(loader::UNREACHABLE_TEXT);

// An empty string means the checks passed, so the cases write "" for accepted requests.
std::string check_error(std::string method, std::string path, std::optional<std::string> token = {}) {
  auto checked = loader::check_api_request(method, path, std::move(token), std::nullopt);
  return checked ? std::string() : checked.error();
}

TEST(ApiRequestChecks, PathThenMethodThenToken) {
  // 256 bytes with the leading slash are accepted and 257 refused. The 200-character path of 399
  // bytes is refused too, so the limit counts bytes.
  const std::string at_limit = "/" + std::string(255, 'a');
  std::string multibyte = "/";
  for (int i = 0; i < 199; ++i) multibyte += "\xC3\xA9";  // 200 characters, 399 bytes
  struct Case {
    std::string method, path;
    std::optional<std::string> token;
    std::string error;
  };
  // The order shows in the mixed cases: a bad path outranks a bad method, and a bad method
  // outranks a bad token (the PATCH row). A token with control characters gives the unreachable
  // text, not a check error.
  const Case cases[] = {
      {"BREW", "", {}, PATH_ERROR},  // both bad: the path is reported
      {"GET", "v1/me", {}, PATH_ERROR},
      {"GET", "/v1/x?next=http://elsewhere", {}, PATH_ERROR},
      {"GET", at_limit, {}, ""},
      {"GET", at_limit + "a", {}, PATH_ERROR},
      {"GET", std::string("/v1/me\0X", 8), {}, PATH_ERROR},  // would go out cut at the NUL
      {"GET", "/v1/me\x01", {}, PATH_ERROR},
      {"GET", "/v1/me\r\nX-Injected: 1", {}, PATH_ERROR},
      {"GET", "/v1/me\x1F", {}, PATH_ERROR},
      {"GET", "/v1/me\x7F", {}, PATH_ERROR},
      {"BREW", "/v1/\t", {}, PATH_ERROR},
      {"GET", multibyte, {}, PATH_ERROR},
      {"get", "/v1/me", {}, ""},
      {"DeLeTe", "/v1/me", {}, ""},
      {"po\xC5\xBFt", "/v1/me", {}, ""},  // "poſt" upper-cases to POST
      {"PATCH", "/v1/me", {}, METHOD_ERROR},
      {"HEAD", "/v1/me", {}, METHOD_ERROR},
      {"", "/v1/me", {}, METHOD_ERROR},
      {"GET ", "/v1/me", {}, METHOD_ERROR},
      {"GET", "/v1/me", std::string(""), ""},
      {"GET", "/v1/me", std::string("tok\r\nX-Injected: 1"), UNREACHABLE},
      {"GET", "/v1/me", std::string("tok\n"), UNREACHABLE},
      {std::string("GET"), "/v1/me", std::string("tok\0x", 5), UNREACHABLE},
      {"GET", "/v1/me", std::string("tok\t1"), UNREACHABLE},
      {"GET", "/v1/me", std::string("tok\x7F"), UNREACHABLE},
      {"PATCH", "/v1/me", std::string("tok\r\n"), METHOD_ERROR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_error(c.method, c.path, c.token), c.error) << c.method << " " << c.path;
  }
  // The checked request carries the method upper-cased, and an empty token becomes no token at
  // all, so no authorization header is sent.
  auto checked = loader::check_api_request("po\xC5\xBFt", "/v1/me", std::string(""), std::nullopt);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked.value().method, "POST");
  EXPECT_EQ(checked.value().token, std::nullopt);
}

TEST(ApiRequestBase, EnvironmentValueUnchangedEmptyIncludedElseTheBuiltInAddress) {
  ::unsetenv("KVQ_API_BASE");
  EXPECT_EQ(loader::api_base(), loader::DEFAULT_API_BASE);
  ::setenv("KVQ_API_BASE", " ftp://odd/ ", 1);
  // The value is used exactly as set, spaces and unusual scheme included, and an empty value is
  // kept as empty. Only text that is not valid UTF-8 falls back to the built-in address.
  EXPECT_EQ(loader::api_base(), " ftp://odd/ ");
  ::setenv("KVQ_API_BASE", "", 1);
  EXPECT_EQ(loader::api_base(), "");
  ::setenv("KVQ_API_BASE", "http://bad\xFF", 1);
  EXPECT_EQ(loader::api_base(), loader::DEFAULT_API_BASE);
  ::unsetenv("KVQ_API_BASE");
}

loader::ApiRequest request(std::string method, std::string path, std::optional<std::string> token = {},
                           std::optional<std::string> body = {}) {
  auto checked = loader::check_api_request(method, std::move(path), std::move(token), std::move(body));
  EXPECT_TRUE(checked);
  return checked.value();
}

TEST(ApiRequestHttp, SendsExactlyTheHeadersOfEachKindOfCall) {
  // Each call gets 200 "{}" and is recorded in arrival order, which the checks below index by
  // case.
  LoopbackHttp server([](const SeenRequest&, Exchange& out) { out.reply(200, "{}"); });
  struct Case {
    loader::ApiRequest req;
    bool authorization;
    bool content_type;
    std::string body;
  };
  // Authorization is expected only with a non-empty token, and content-type whenever a body is
  // given, even an empty one.
  const Case cases[] = {
      {request("POST", "/v1/devices"), false, false, ""},
      {request("get", "/v1/me", std::string("tok-1")), true, false, ""},
      {request("GET", "/v1/me", std::string("")), false, false, ""},
      {request("POST", "/v1/auth/logout", std::string("tok-1"), std::string("{}")), true, true, "{}"},
      {request("PUT", "/v1/sync/vehicles", std::string("tok-1"), std::string("")), true, true, ""},
  };
  for (const Case& c : cases) {
    auto response = loader::api_request_blocking(c.req, server.origin());
    ASSERT_TRUE(response) << response.error();
  }
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.req.method + " " + c.req.path);
    EXPECT_EQ(seen[i].method, c.req.method);
    EXPECT_EQ(seen[i].target, c.req.path);
    // These three headers are fixed and the same on every call.
    EXPECT_EQ(seen[i].header("user-agent"), "VexmoraDesktop/0.2.0");
    EXPECT_EQ(seen[i].header("accept"), "*/*");
    EXPECT_EQ(seen[i].header("accept-encoding"), "gzip");
    EXPECT_EQ(seen[i].has_header("authorization"), c.authorization);
    if (c.authorization) {
      EXPECT_EQ(seen[i].header("authorization"), "Bearer tok-1");
    }
    EXPECT_EQ(seen[i].has_header("content-type"), c.content_type);
    if (c.content_type) {
      EXPECT_EQ(seen[i].header("content-type"), "application/json");
    }
    EXPECT_EQ(seen[i].body, c.body);
    // No proxy credentials ever go out.
    EXPECT_FALSE(seen[i].has_header("proxy-authorization"));
  }
}

TEST(ApiRequestHttp, EveryStatusIsAResultAndTheBodyComesBackAsText) {
  LoopbackHttp server([](const SeenRequest& seen, Exchange& out) {
    if (seen.target == "/missing") {
      // Statuses of 404 and 500 come back as results with their bodies, not as errors.
      out.reply(404, R"({"error":"No such thing."})", {{"Content-Type", "application/json"}});
    } else if (seen.target == "/broken") {
      out.reply(500, "oops");
    } else {
      // The explicit length 16 keeps the embedded NULs and the invalid bytes in the reply.
      out.reply(200, std::string("caf\xC3\xA9 \0\xFF\xFE \xE2\0 end", 16));
    }
  });
  auto missing = loader::api_request_blocking(request("GET", "/missing"), server.origin());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.value().status, 404);
  EXPECT_EQ(missing.value().body, R"({"error":"No such thing."})");
  // to_json gives the status and the body as a JSON string, with the body escaped and not parsed.
  EXPECT_EQ(to_json(missing.value()).dump(), R"({"status":404,"body":"{\"error\":\"No such thing.\"}"})");

  EXPECT_EQ(loader::api_request_blocking(request("GET", "/broken"), server.origin()).value().status, 500);

  auto lossy = loader::api_request_blocking(request("GET", "/text"), server.origin());
  ASSERT_TRUE(lossy);
  // U+0000 is valid and stays; each byte that is no part of a valid sequence becomes U+FFFD.
  EXPECT_EQ(lossy.value().body,
            std::string("caf\xC3\xA9 \0\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\0 end", 22));
  EXPECT_EQ(to_json(lossy.value()).dump(),
            "{\"status\":200,\"body\":\"caf\xC3\xA9 \\u0000\xEF\xBF\xBD\xEF\xBF\xBD "
            "\xEF\xBF\xBD\\u0000 end\"}");
}

TEST(ApiRequestHttp, TheBaseAddressIsJoinedToThePathAsItStands) {
  LoopbackHttp server([](const SeenRequest&, Exchange& out) { out.reply(200, "{}"); });
  // A trailing slash on the base is not merged, so the server sees "//v1/me".
  ASSERT_TRUE(loader::api_request_blocking(request("GET", "/v1/me"), server.origin() + "/"));
  EXPECT_EQ(server.targets(), std::vector<std::string>{"//v1/me"});

  // An empty base, a non-HTTP scheme, or text that is no address fails with the unreachable text,
  // and nothing reaches the server: the count stays at the single earlier request.
  const std::string bases[] = {"", "ftp://127.0.0.1:" + std::to_string(server.port()), "file://", "not a url"};
  for (const std::string& base : bases) {
    auto failed = loader::api_request_blocking(request("GET", "/v1/me"), base);
    ASSERT_FALSE(failed) << base;
    EXPECT_EQ(failed.error(), UNREACHABLE) << base;
  }
  EXPECT_EQ(server.requests().size(), 1u);
}

// The checks refuse such a path already; the request itself never sends one either.
TEST(ApiRequestHttp, AControlCharacterInThePathIsNeverSent) {
  LoopbackHttp server([](const SeenRequest&, Exchange& out) { out.reply(200, "{}"); });
  // Built directly rather than through check_api_request, so only the sending code stands between
  // this path and the wire.
  const loader::ApiRequest unchecked{"GET", "/v1/me\r\nX-Injected: 1", std::nullopt, std::nullopt};
  auto sent = loader::api_request_blocking(unchecked, server.origin());
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), UNREACHABLE);
  EXPECT_TRUE(server.requests().empty());
}

TEST(ApiRequestHttp, FollowsFiveRedirectsWithoutTheTokenAndOnlyOverHttp) {
  // /hop/n answers 307 toward /hop/n-1 until /hop/0 answers 200, so /hop/5 needs five redirects
  // and six requests. A 307 keeps the method and body, hence PUT on every hop.
  LoopbackHttp server([](const SeenRequest& seen, Exchange& out) {
    const std::string& t = seen.target;
    if (t.starts_with("/hop/")) {
      int n = std::stoi(t.substr(5));
      out.reply(n == 0 ? 200 : 307, n == 0 ? "arrived" : "", {{"Location", "/hop/" + std::to_string(n - 1)}});
    } else if (t == "/to-file") {
      out.reply(302, "", {{"Location", "file:///etc/passwd"}});
    } else {
      out.reply(302, "", {{"Location", "ftp://127.0.0.1/x"}});
    }
  });
  auto five = loader::api_request_blocking(request("PUT", "/hop/5", std::string("tok-1"), std::string("{}")),
                                           server.origin());
  ASSERT_TRUE(five) << five.error();
  EXPECT_EQ(five.value().status, 200);
  EXPECT_EQ(five.value().body, "arrived");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].header("authorization"), "Bearer tok-1");
  // Only the first request carries the token, while the user agent stays on every hop.
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_FALSE(seen[i].has_header("authorization")) << seen[i].target;
    EXPECT_EQ(seen[i].header("user-agent"), "VexmoraDesktop/0.2.0");
    EXPECT_EQ(seen[i].method, "PUT");
  }

  // /hop/6 would need a sixth redirect and fails, and redirects to file: or ftp: fail too. /to-ftp
  // reaches the handler's last branch.
  for (const char* path : {"/hop/6", "/to-file", "/to-ftp"}) {
    auto failed = loader::api_request_blocking(request("GET", path), server.origin());
    ASSERT_FALSE(failed) << path;
    EXPECT_EQ(failed.error(), UNREACHABLE) << path;
  }
}

TEST(ApiRequestHttp, ABodyOverTenMebibytesGivesItsStatusWithAnEmptyBody) {
  const std::string at_cap(loader::API_BODY_CAP, 'x');
  LoopbackHttp server([&](const SeenRequest& seen, Exchange& out) {
    // /at sends exactly API_BODY_CAP bytes and /over one byte more, with status 201 to show which
    // reply came back.
    out.reply(seen.target == "/over" ? 201 : 200, seen.target == "/over" ? at_cap + "y" : at_cap);
  });
  auto whole = loader::api_request_blocking(request("GET", "/at"), server.origin());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole.value().body.size(), loader::API_BODY_CAP);
  auto over = loader::api_request_blocking(request("GET", "/over"), server.origin());
  ASSERT_TRUE(over);
  EXPECT_EQ(over.value().status, 201);
  // A body over the cap still yields the status, with the body left empty instead of cut.
  EXPECT_EQ(over.value().body, "");
}

TEST(ApiRequestHttp, TheDeadlineKeepsAStatusThatArrivedAndOtherwiseFails) {
  // /stall sends nothing for 2s. Every other path sends headers promising 100 bytes, then one byte
  // per 100ms, at most 20, so the promised body never completes.
  LoopbackHttp server([](const SeenRequest& seen, Exchange& out) {
    if (seen.target == "/stall") {
      out.stall(2s);
      return;
    }
    out.write("HTTP/1.1 202 Accepted\r\nContent-Length: 100\r\nConnection: close\r\n\r\n");
    for (int i = 0; i < 20 && out.write("{"); ++i) out.stall(100ms);
  });
  loader::ApiLimits limits;
  // At 600ms the stalled call has no status yet and fails. The trickled call already has 202,
  // keeps it, and comes back with an empty body.
  limits.deadline = 600ms;
  auto stalled = loader::api_request_blocking(request("GET", "/stall"), server.origin(), limits);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), UNREACHABLE);
  auto trickled = loader::api_request_blocking(request("GET", "/trickle"), server.origin(), limits);
  ASSERT_TRUE(trickled);
  EXPECT_EQ(trickled.value().status, 202);
  EXPECT_EQ(trickled.value().body, "");
}

TEST(ApiRequestHttp, ProxySettingsOfTheEnvironmentAreNotRead) {
  // The proxy variables point at loopback port 9. If they were read the request would go there, so
  // getting "direct" shows the connection went straight to the server.
  LoopbackHttp server([](const SeenRequest&, Exchange& out) { out.reply(200, "direct"); });
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  auto response = loader::api_request_blocking(request("GET", "/v1/me"), server.origin());
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("ALL_PROXY");
  ASSERT_TRUE(response);
  EXPECT_EQ(response.value().body, "direct");
}

}  // namespace
