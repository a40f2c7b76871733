// The HTTP layer against a loopback server: methods, headers, statuses, redirects with their
// policy, body caps, deadlines, protocols and proxy settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "loopback_http.h"
#include "net/http.h"

namespace {

using namespace std::chrono_literals;
using testing_fixtures::Exchange;
using testing_fixtures::LoopbackHttp;
using testing_fixtures::SeenRequest;

// Builds a request for `url` with a five-second overall deadline and connect timeout, so a hung
// exchange fails the test instead of blocking it. Each test then sets only the fields it
// exercises.
net::Request get(const std::string& url) {
  net::Request request;
  request.url = url;
  request.deadline = 5s;
  request.connect_timeout = 5s;
  return request;
}

// A policy that lets every hop through. Paired with `max_redirects`, this leaves only the count
// limit and the protocol rule to stop a chain.
net::Verdict follow_all(const net::Hop&) { return net::Verdict::follow; }

TEST(Http, SendsMethodHeadersAndBodyAndReturnsStatusAndBody) {
  // The reply echoes the method and body so each case can check that both arrived. DELETE gets
  // 500, which shows that an error status still comes back as a response with an empty `error`.
  LoopbackHttp server([](const SeenRequest& seen, Exchange& out) {
    out.reply(seen.method == "DELETE" ? 500 : 201, seen.method + ":" + seen.body,
              {{"Content-Type", "text/plain"}});
  });
  struct Case {
    std::string method;
    std::optional<std::string> body;
    long status;
    std::string answer;
  };
  const Case cases[] = {
      {"GET", std::nullopt, 201, "GET:"},
      {"POST", std::string(R"({"a":1})"), 201, R"(POST:{"a":1})"},
      {"POST", std::nullopt, 201, "POST:"},
      {"PUT", std::string("x"), 201, "PUT:x"},
      {"DELETE", std::nullopt, 500, "DELETE:"},  // an HTTP error status is not a failure
  };
  for (const Case& c : cases) {
    // Every case uses the same target and headers, so only the method and body differ between the
    // five exchanges.
    net::Request request = get(server.origin() + "/v1/thing?q=1");
    request.method = c.method;
    request.body = c.body;
    request.headers = {{"User-Agent", "Probe/1.0"}, {"Content-Type", "application/json"}};
    const net::Response response = net::perform(request);
    EXPECT_EQ(response.error, "") << c.method;
    EXPECT_EQ(response.status, c.status) << c.method;
    EXPECT_EQ(response.body, c.answer) << c.method;
    EXPECT_FALSE(response.capped);
    EXPECT_FALSE(response.deadline_hit);
  }
  // Requests are recorded in the order they were sent: index 0 is the GET, 1 the POST with a JSON
  // body, and 3 the PUT with body "x".
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].target, "/v1/thing?q=1");
  // The header was sent as "User-Agent" and is looked up here in lower case.
  EXPECT_EQ(seen[0].header("user-agent"), "Probe/1.0");
  // The PUT carried a body, yet it must reach the server without an Expect header.
  EXPECT_FALSE(seen[3].has_header("expect"));
  EXPECT_EQ(seen[1].header("content-type"), "application/json");
}

TEST(Http, NamesNoContentTypeThatTheCallerDidNotGive) {
  LoopbackHttp server([](const SeenRequest&, Exchange& out) { out.reply(200); });
  // The two loops give four requests: POST and PUT, each with no body and with "a=1". None of them
  // sets a header.
  for (auto body : {std::optional<std::string>(), std::optional<std::string>("a=1")}) {
    for (const char* method : {"POST", "PUT"}) {
      net::Request request = get(server.origin() + "/");
      request.method = method;
      request.body = body;
      EXPECT_EQ(net::perform(request).error, "");
    }
  }
  // None of the four may reach the server with a Content-Type, whether or not it had a body.
  for (const auto& seen : server.requests()) {
    EXPECT_FALSE(seen.has_header("content-type")) << seen.method << " " << seen.body;
  }
}

TEST(Http, IgnoresProxySettingsOfTheEnvironment) {
  LoopbackHttp server([](const SeenRequest&, Exchange& out) { out.reply(200, "direct"); });
  // A proxy that does not exist: a request sent through it would fail.
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  // The proxy variables are set in both spellings with overwrite on, then removed right after this
  // one call so later tests in the process run without them.
  const net::Response response = net::perform(get(server.origin() + "/"));
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("ALL_PROXY");
  EXPECT_EQ(response.error, "");
  EXPECT_EQ(response.body, "direct");
}

TEST(Http, RefusesHeadersAndMethodsThatWouldSplitTheRequest) {
  LoopbackHttp server([](const SeenRequest&, Exchange& out) { out.reply(200); });
  // Three ways to break the request line: a header value holding CR LF, a header name holding a
  // space, and a method holding a space and a path.
  net::Request bad_value = get(server.origin() + "/");
  bad_value.headers = {{"X-Note", "a\r\nInjected: yes"}};
  net::Request bad_name = get(server.origin() + "/");
  bad_name.headers = {{"X Note", "a"}};
  net::Request bad_method = get(server.origin() + "/");
  bad_method.method = "GET /x";
  EXPECT_EQ(net::perform(bad_value).error, "invalid request header");
  EXPECT_EQ(net::perform(bad_name).error, "invalid request header");
  EXPECT_EQ(net::perform(bad_method).error, "invalid request method");
  // Each refusal happens before any connection, so the server records nothing.
  EXPECT_TRUE(server.requests().empty());
}

TEST(Http, SpeaksOnlyHttpAndHttps) {
  // A file address is refused outright and yields no body.
  const net::Response file = net::perform(get("file:///etc/hostname"));
  EXPECT_NE(file.error, "");
  EXPECT_EQ(file.body, "");

  // Even a policy that follows everything cannot lead to another protocol.
  LoopbackHttp server([](const SeenRequest&, Exchange& out) {
    // Every request is answered with a redirect to a file address.
    out.reply(302, "", {{"Location", "file:///etc/hostname"}});
  });
  net::Request request = get(server.origin() + "/");
  request.max_redirects = 5;
  request.redirect_policy = follow_all;
  // `follow_all` would accept this hop, so the error here comes from the protocol rule, not the
  // policy.
  const net::Response response = net::perform(request);
  EXPECT_NE(response.error, "");
  EXPECT_EQ(response.body, "");
}

// A server whose "/hop/N" redirects to "/hop/N-1" and whose "/hop/0" answers "landed".
LoopbackHttp::Handler chain() {
  return [](const SeenRequest& seen, Exchange& out) {
    const std::string prefix = "/hop/";
    // The hop count is read from the text after "/hop/". Starting at /hop/N takes exactly N
    // redirects; for example, /hop/2 goes to /hop/1, then /hop/0, then 200.
    const int n = std::stoi(seen.target.substr(prefix.size()));
    if (n == 0) {
      out.reply(200, "landed");
    } else {
      out.reply(302, "moved", {{"Location", prefix + std::to_string(n - 1)}});
    }
  };
}

TEST(Http, FollowsAtMostTheAllowedNumberOfRedirects) {
  LoopbackHttp server(chain());
  net::Request five = get(server.origin() + "/hop/5");
  five.max_redirects = 5;
  five.redirect_policy = follow_all;
  // /hop/5 needs five redirects, exactly the limit. `final_url` reports the address of the last
  // hop, not the first.
  const net::Response followed = net::perform(five);
  EXPECT_EQ(followed.error, "");
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "landed");
  EXPECT_EQ(followed.final_url, server.origin() + "/hop/0");

  net::Request six = get(server.origin() + "/hop/6");
  six.max_redirects = 5;
  six.redirect_policy = follow_all;
  // /hop/6 needs six redirects. The response keeps the 302 of the last reply received, and hitting
  // the limit does not count as a body failure.
  const net::Response refused = net::perform(six);
  EXPECT_EQ(refused.error, "too many redirects (more than 5)");
  EXPECT_EQ(refused.status, 302);
  EXPECT_FALSE(refused.body_failed);
  EXPECT_EQ(server.targets().back(), "/hop/1");  // the sixth redirect is never followed

  // Without a policy, even one allowed redirect is refused. The error names the absolute address
  // built from the relative Location.
  net::Request none = get(server.origin() + "/hop/1");  // no policy: no redirect
  none.max_redirects = 5;
  EXPECT_EQ(net::perform(none).error, "redirect to " + server.origin() + "/hop/0 refused");
}

TEST(Http, PutsEveryHopToThePolicyBeforeContactingIt) {
  LoopbackHttp server(chain());
  std::vector<std::string> asked;
  net::Request request = get(server.origin() + "/hop/3");
  request.max_redirects = 5;
  // The policy sees absolute addresses on both sides. It records every hop and refuses the one
  // that leads to /hop/1.
  request.redirect_policy = [&](const net::Hop& hop) {
    asked.push_back(std::string(hop.from) + " -> " + std::string(hop.to));
    return hop.to.ends_with("/hop/1") ? net::Verdict::refuse : net::Verdict::follow;
  };
  const net::Response response = net::perform(request);
  EXPECT_EQ(response.error, "redirect to " + server.origin() + "/hop/1 refused");
  // The refused target is never contacted: only /hop/3 and /hop/2 reach the server, and the policy
  // was asked twice (3→2 followed, 2→1 refused).
  EXPECT_EQ(server.targets(), (std::vector<std::string>{"/hop/3", "/hop/2"}));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], server.origin() + "/hop/3 -> " + server.origin() + "/hop/2");
}

TEST(Http, DropsSecretHeadersWhenThePolicySaysSo) {
  for (const auto verdict : {net::Verdict::follow, net::Verdict::follow_without_secrets}) {
    LoopbackHttp server(chain());
    net::Request request = get(server.origin() + "/hop/1");
    request.headers = {{"authorization", "Bearer t"}, {"User-Agent", "Probe"}};
    // The secret is named "Authorization" while the header key is "authorization". The check on
    // the second request shows the match ignores case.
    request.secret_headers = {"Authorization"};
    request.max_redirects = 1;
    request.redirect_policy = [verdict](const net::Hop&) { return verdict; };
    ASSERT_EQ(net::perform(request).body, "landed");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("authorization"), "Bearer t");
    // After the redirect, the secret header survives only under plain `follow`. The ordinary
    // User-Agent header is kept under both verdicts.
    EXPECT_EQ(seen[1].has_header("authorization"), verdict == net::Verdict::follow);
    EXPECT_EQ(seen[1].header("user-agent"), "Probe");
  }
}

TEST(Http, RedirectsChangeTheMethodAsBrowsersDo) {
  struct Case {
    int status;
    std::string method_after;
    std::string body_after;
  };
  // A POST with body "data" is redirected once. For 301, 302 and 303 it arrives at /end as a GET
  // with no body; for 307 and 308 the method and body are kept.
  for (const Case& c : {Case{303, "GET", ""}, Case{302, "GET", ""}, Case{301, "GET", ""},
                        Case{307, "POST", "data"}, Case{308, "POST", "data"}}) {
    // The handler captures `c` by reference. That holds only because the server lives inside this
    // loop iteration.
    LoopbackHttp server([&](const SeenRequest& seen, Exchange& out) {
      if (seen.target == "/start") {
        out.reply(c.status, "", {{"Location", "/end"}});
      } else {
        out.reply(200, seen.method + ":" + seen.body);
      }
    });
    net::Request request = get(server.origin() + "/start");
    request.method = "POST";
    request.body = "data";
    request.max_redirects = 1;
    request.redirect_policy = follow_all;
    EXPECT_EQ(net::perform(request).body, c.method_after + ":" + c.body_after) << c.status;
  }
}

TEST(Http, BodyCapTruncatesSilentlyOrFails) {
  // The body is 100000 'b' bytes. /exact serves only its first 1000.
  const std::string big(100'000, 'b');
  LoopbackHttp server([&](const SeenRequest& seen, Exchange& out) {
    out.reply(200, seen.target == "/exact" ? big.substr(0, 1000) : big);
  });
  net::Request truncate = get(server.origin() + "/big");
  // With a cap of 1000 in truncate mode, the first 1000 bytes come back with `capped` set and no
  // error.
  truncate.body_cap = 1000;
  truncate.cap_mode = net::CapMode::truncate;
  const net::Response cut = net::perform(truncate);
  EXPECT_EQ(cut.error, "");
  EXPECT_EQ(cut.status, 200);
  EXPECT_TRUE(cut.capped);
  EXPECT_EQ(cut.body, big.substr(0, 1000));

  // A body of exactly the cap is not marked capped: only bytes beyond `body_cap` trigger it.
  net::Request exact = truncate;
  exact.url = server.origin() + "/exact";
  const net::Response whole = net::perform(exact);
  EXPECT_FALSE(whole.capped);
  EXPECT_EQ(whole.body.size(), 1000u);

  net::Request fail = truncate;
  // In fail mode the same oversize body becomes an error. The 200 status is kept, and
  // `body_failed` marks the body as the failing part.
  fail.cap_mode = net::CapMode::fail;
  const net::Response failed = net::perform(fail);
  EXPECT_EQ(failed.error, "the response body is larger than 1000 bytes");
  EXPECT_EQ(failed.status, 200);
  EXPECT_TRUE(failed.body_failed);
}

TEST(Http, DeadlineKeepsAStatusThatArrivedBeforeIt) {
  LoopbackHttp server([](const SeenRequest& seen, Exchange& out) {
    if (seen.target == "/slow-body") {
      // The headers promise 100 bytes but only four follow, and then the server stalls for 3 s
      // against a 300 ms deadline.
      out.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart");
    }
    out.stall(3s);  // "/silent" sends nothing at all
  });
  net::Request slow_body = get(server.origin() + "/slow-body");
  slow_body.deadline = 300ms;
  const net::Response cut = net::perform(slow_body);
  EXPECT_TRUE(cut.deadline_hit);
  // The status arrived before the deadline, so it is kept even though the body failed.
  EXPECT_EQ(cut.status, 200);
  EXPECT_NE(cut.error, "");
  EXPECT_TRUE(cut.body_failed);

  net::Request silent = get(server.origin() + "/silent");
  silent.deadline = 300ms;
  const net::Response nothing = net::perform(silent);
  EXPECT_TRUE(nothing.deadline_hit);
  // /silent never sends a status line, so the status stays 0. Because no body was ever started,
  // `body_failed` stays false.
  EXPECT_EQ(nothing.status, 0);
  EXPECT_NE(nothing.error, "");
  EXPECT_FALSE(nothing.body_failed);
}

TEST(Http, DeadlineCoversAllHopsTogether) {
  LoopbackHttp server([](const SeenRequest& seen, Exchange& out) {
    // Each hop waits 250 ms before replying. After the redirect, the second reply would land near
    // 500 ms, past the 400 ms shared budget.
    out.stall(250ms);
    if (seen.target == "/end") {
      out.reply(200, "late");
    } else {
      out.reply(302, "", {{"Location", "/end"}});
    }
  });
  net::Request request = get(server.origin() + "/start");
  request.deadline = 400ms;  // each hop alone fits, both together do not
  request.max_redirects = 1;
  request.redirect_policy = follow_all;
  const net::Response response = net::perform(request);
  EXPECT_TRUE(response.deadline_hit);
  EXPECT_NE(response.error, "");
  // A hop cut off by the deadline leaves no partial body behind.
  EXPECT_EQ(response.body, "");
}

TEST(Http, OffersGzipOnlyWhenAskedAndHandsBackTheDecodedBody) {
  // gzip of {"vehicles":{"data":[]}}
  const std::string gzipped(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x2a\x4b\xcd\xc8\x4c\xce\x49\x2d\x56"
      "\xb2\xaa\x56\x4a\x49\x2c\x49\x54\xb2\x8a\x8e\xad\xad\x05\x00\xbd\xa8\xf7\xcf\x18\x00\x00\x00",
      44);
  LoopbackHttp server([&](const SeenRequest& seen, Exchange& out) {
    if (seen.target == "/broken") {
      out.reply(200, "not gzip at all", {{"Content-Encoding", "gzip"}});
    } else if (seen.header("accept-encoding") == "gzip") {
      out.reply(200, gzipped, {{"Content-Encoding", "gzip"}});
    } else {
      out.reply(200, "plain");
    }
  });
  net::Request request = get(server.origin() + "/doc");
  EXPECT_EQ(net::perform(request).body, "plain");
  request.accept_encoding = "gzip";
  const net::Response decoded = net::perform(request);
  EXPECT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.body, R"({"vehicles":{"data":[]}})");

  // The request still offers gzip. /broken claims gzip but sends plain text, so decoding fails
  // after a 200 status and is reported as a body failure.
  request.url = server.origin() + "/broken";
  const net::Response broken = net::perform(request);
  EXPECT_NE(broken.error, "");
  EXPECT_EQ(broken.status, 200);
  EXPECT_TRUE(broken.body_failed);
}

TEST(Http, ARefusedConnectionIsATransportErrorWithoutStatus) {
  unsigned port;
  {
    // The server is destroyed at the end of this block, leaving its port closed for the request
    // that follows.
    LoopbackHttp closed([](const SeenRequest&, Exchange&) {});
    port = closed.port();
  }
  const net::Response response = net::perform(get("http://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_NE(response.error, "");
  // A refused connection carries no status and is not a deadline.
  EXPECT_EQ(response.status, 0);
  EXPECT_FALSE(response.deadline_hit);
}

}  // namespace
