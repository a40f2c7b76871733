// The bridge's checks, its hand-off to the command handler, and exactly-once answers that reach
// the page only through the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "shell/bridge.h"

namespace {

using shell::CommandCall;

// One answer as the recording request stores it.
struct Finished {
  int status;
  std::string type;
  std::string body;
};

// Records the answers a request received; several would be a fault.
class RecordingRequest : public shell::PendingRequest {
 public:
  explicit RecordingRequest(std::vector<Finished>& out) : out_(out) {}
  // Each call appends, so a second answer to the same request shows up as an extra entry in the
  // test's vector.
  void finish(int status, std::string_view type, const std::string& body) override {
    out_.push_back({status, std::string(type), body});
  }

 private:
  // Refers to the fixture's vector, which must outlive every request given to a bridge.
  std::vector<Finished>& out_;
};

// Stands in for the main loop: functions posted from any thread run when drain() is called.
class MainQueue {
 public:
  // The poster captures `this`, so the queue must outlive every bridge it was given to.
  shell::PostToMain poster() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
    };
  }
  // Each function is taken out under the lock and run with the lock released. A function may
  // therefore post more work, which this same drain runs before returning when the queue is empty.
  void drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

class BridgeTest : public ::testing::Test {
 protected:
  // The app origin and one capability that grants app_log and save_text to window "main" at that
  // origin.
  BridgeTest() {
    config.app_origin = "kvq://localhost";
    config.capabilities.push_back({"default", {"main"}, {"kvq://localhost"}, {"app_log", "save_text"}});
  }

  // Builds a call that passes every check. Its body reader answers at once with the body, or with
  // nullopt when the body exceeds `max_bytes`, and counts reads so tests can show a refused call
  // never read its body. The second size argument is ignored here.
  shell::IpcRequest request(std::string path, std::string body = "{}") {
    shell::IpcRequest r;
    r.method = "POST";
    r.path = std::move(path);
    r.origin = "kvq://localhost";
    r.view_uri = "kvq://localhost/index.html";
    r.window_label = "main";
    // The body is captured by value because the reader can run after `request` returns.
    r.read_body = [this, body](std::size_t max_bytes, std::size_t, shell::BodyDone done) {
      ++body_reads;
      done(body.size() > max_bytes ? std::nullopt : std::optional<std::string>(body));
    };
    return r;
  }

  // Each call gets a fresh recording request that writes into `finished`.
  void send(std::unique_ptr<shell::Bridge>& bridge, const shell::IpcRequest& r) {
    bridge->handle(r, std::make_unique<RecordingRequest>(finished));
  }

  std::unique_ptr<shell::Bridge> make(shell::CommandHandler handler) {
    // Answers are posted through the fake main queue, so they reach `finished` only when a test
    // drains it.
    return std::make_unique<shell::Bridge>(config, std::move(handler), nullptr, main.poster());
  }

  shell::Config config;
  MainQueue main;
  std::vector<Finished> finished;
  int body_reads = 0;
  int handler_calls = 0;
};

// Every case fails the page check. Each is answered 403 with the page sentence, before the handler
// runs or the body is read.
TEST_F(BridgeTest, RefusesCallersOutsideTheAppOriginBeforeAnythingRuns) {
  auto bridge = make([this](CommandCall&) {
    ++handler_calls;
    return true;
  });
  struct Case {
    const char* what;
    std::function<void(shell::IpcRequest&)> change;
  } cases[] = {
      {"opaque origin of a sandboxed frame", [](auto& r) { r.origin = "null"; }},
      {"no Origin header", [](auto& r) { r.origin = ""; }},
      {"another origin", [](auto& r) { r.origin = "http://127.0.0.1:8000"; }},
      {"the WebView2 form of the origin", [](auto& r) { r.origin = "http://kvq.localhost"; }},
      {"view left the app", [](auto& r) { r.view_uri = "https://example.com/"; }},
      {"view without an address", [](auto& r) { r.view_uri = ""; }},
  };
  for (const auto& c : cases) {
    finished.clear();
    auto r = request("/app_log");
    c.change(r);
    // No drain is needed: these refusals are recorded during `handle` itself.
    send(bridge, r);
    ASSERT_EQ(finished.size(), 1u) << c.what;
    EXPECT_EQ(finished[0].status, 403) << c.what;
    EXPECT_EQ(finished[0].body, "The command \"app_log\" is not permitted from this page.") << c.what;
  }
  EXPECT_EQ(handler_calls, 0);
  EXPECT_EQ(body_reads, 0);
}

TEST_F(BridgeTest, RefusesCommandsTheCapabilityDoesNotGrant) {
  auto bridge = make([this](CommandCall&) {
    ++handler_calls;
    return true;
  });
  // From the wrong window, app_log is refused; "bundle_apply" is granted to nobody; names are
  // case-sensitive; and a name whose escape cannot be decoded is refused with a sentence that
  // names no command.
  auto other_window = request("/app_log");
  other_window.window_label = "aux";
  send(bridge, other_window);
  send(bridge, request("/bundle_apply"));
  send(bridge, request("/App_log"));
  send(bridge, request("/bad%zz"));
  ASSERT_EQ(finished.size(), 4u);
  EXPECT_EQ(finished[0].body, "The command \"app_log\" is not permitted.");
  EXPECT_EQ(finished[1].body, "The command \"bundle_apply\" is not permitted.");
  EXPECT_EQ(finished[2].body, "The command \"App_log\" is not permitted.");
  EXPECT_EQ(finished[3].body, "The command requested is not permitted.");
  for (const auto& f : finished) EXPECT_EQ(f.status, 403);
  EXPECT_EQ(handler_calls, 0);
  EXPECT_EQ(body_reads, 0);
}

TEST_F(BridgeTest, RefusesOtherMethodsAndArgumentsThatAreNoJsonObject) {
  auto bridge = make([this](CommandCall&) {
    ++handler_calls;
    return true;
  });
  // A GET is refused with 405. A truncated object and an array are refused with 400, each with its
  // own sentence.
  auto get = request("/app_log");
  get.method = "GET";
  send(bridge, get);
  send(bridge, request("/app_log", "{\"msg\":"));
  send(bridge, request("/app_log", "[1,2]"));
  ASSERT_EQ(finished.size(), 3u);
  EXPECT_EQ(finished[0].status, 405);
  EXPECT_EQ(finished[1].status, 400);
  EXPECT_EQ(finished[1].body, "The arguments of the command \"app_log\" are not valid JSON.");
  EXPECT_EQ(finished[2].body, "The arguments of the command \"app_log\" are not a JSON object.");
  EXPECT_EQ(handler_calls, 0);
}

// Arguments too large, too deeply nested or made of too many values are refused before the
// command runs, each with its own sentence; the limits themselves pass.
TEST_F(BridgeTest, RefusesArgumentsOverTheSizeAndDepthLimits) {
  auto bridge = make([this](CommandCall& call) {
    ++handler_calls;
    call.reply.resolve(nullptr);
    return true;
  });
  // `nested(d)` wraps a 0 in d - 1 brackets as the value of "extra", so the outer object is level
  // 1. For example, nested(64) has 63 brackets, 64 levels in all.
  const auto nested = [](std::size_t depth) {
    std::string text = "{\"msg\":\"x\",\"extra\":";
    for (std::size_t i = 1; i < depth; ++i) text += "[";
    text += "0";
    for (std::size_t i = 1; i < depth; ++i) text += "]";
    return text + "}";
  };
  const std::string too_large = "The arguments of the command \"save_text\" are larger than 128 MiB.";
  const std::string too_deep = "The arguments of the command \"save_text\" are nested more than 64 levels deep.";
  const std::string too_many = "The arguments of the command \"save_text\" hold more than 1000 values.";
  // `n` values in all: {"a":[{},{},...]} is the object, the array and n - 2 empty objects.
  const auto values = [](std::size_t n) {
    // values(1000) is the object, the array and 998 empty objects; values(3) is {"a":[{}]}.
    std::string text = "{\"a\":[";
    for (std::size_t i = 2; i < n; ++i) text += i == 2 ? "{}" : ",{}";
    return text + "]}";
  };
  struct Case {
    const char* what;
    std::string body;
    std::size_t stated_size;  // the body's size as the web view would give it
    int status;
    std::string text;
  };
  // Size cases use an empty body with a large stated size, so no huge string is built. The
  // ten-million-bracket case is refused as too deep before its text ever runs out. "Deep but
  // broken early" fails at depth five, so it is invalid JSON rather than too deep. The first 5000
  // characters of values(2000) already hold more than 1000 values, so the count refusal comes
  // before the break is reached.
  const Case cases[] = {
      {"one byte over the size limit", "", shell::MAX_ARGUMENT_BYTES + 1, 413, too_large},
      {"a gibibyte", "", std::size_t{1} << 30, 413, too_large},
      {"nested 64 deep", nested(64), 0, 200, "null"},
      {"nested 65 deep", nested(65), 0, 400, too_deep},
      {"ten million open brackets", "{\"a\":" + std::string(10'000'000, '['), 0, 400, too_deep},
      {"deep but broken early", "{\"a\":[[[[x", 0, 400, "The arguments of the command \"save_text\" are not valid JSON."},
      {"1000 values", values(1000), 0, 200, "null"},
      {"1001 values", values(1001), 0, 413, too_many},
      {"a million tiny values", values(1'000'000), 0, 413, too_many},
      {"values past the count, then broken", values(2000).substr(0, 5000), 0, 413, too_many},
  };
  for (const auto& c : cases) {
    finished.clear();
    handler_calls = 0;
    auto r = request("/save_text", c.body);
    std::size_t asked_limit = 0;
    // The reader refuses when either the stated size or the real size is over the limit the bridge
    // asked for, and records that limit.
    r.read_body = [&](std::size_t max_bytes, std::size_t, shell::BodyDone done) {
      asked_limit = max_bytes;
      done(std::max(c.stated_size, c.body.size()) > max_bytes ? std::nullopt : std::optional<std::string>(c.body));
    };
    send(bridge, r);
    // The drain delivers the answers of calls that reached the handler, which are posted rather
    // than recorded at once.
    main.drain();
    ASSERT_EQ(finished.size(), 1u) << c.what;
    EXPECT_EQ(asked_limit, shell::MAX_ARGUMENT_BYTES) << c.what;
    EXPECT_EQ(finished[0].status, c.status) << c.what;
    EXPECT_EQ(finished[0].body, c.text) << c.what;
    EXPECT_EQ(handler_calls, c.status == 200 ? 1 : 0) << c.what;
  }
}

// A body over the size parsed at once goes to a worker: the main thread goes on handling calls,
// and the call reaches its command (or its refusal reaches the page) on the main thread after.
TEST_F(BridgeTest, LargeBodiesAreParsedOffTheMainThread) {
  MainQueue worker;
  std::vector<std::string> handled;
  auto bridge = std::make_unique<shell::Bridge>(
      config,
      [&](CommandCall& call) {
        handled.push_back(call.args.at("msg").get<std::string>().substr(0, 5));
        call.reply.resolve(nullptr);
        return true;
      },
      nullptr, main.poster(), worker.poster());
  // The text alone is as long as the largest body parsed at once, so with its JSON wrapper the
  // body is larger. `many` is grown past that size too, and its array holds far more than 1000
  // values.
  const std::string long_text(shell::LARGEST_BODY_PARSED_ON_MAIN, 'x');
  std::string many = "{\"msg\":\"tiny\",\"a\":[0";
  while (many.size() <= shell::LARGEST_BODY_PARSED_ON_MAIN) many += ",0";
  many += "]}";

  send(bridge, request("/app_log", "{\"msg\":\"" + long_text + "\"}"));
  send(bridge, request("/app_log", many));
  send(bridge, request("/app_log", "{\"msg\":\"small\"}"));
  // Only the small call reached its handler during `handle`; the two large bodies wait in the
  // worker queue.
  EXPECT_EQ(handled, std::vector<std::string>{"small"}) << "only the small body was parsed at once";
  main.drain();
  ASSERT_EQ(finished.size(), 1u);

  // The worker parses both bodies but posts its results back, so neither the handler nor
  // `finished` changes until the main queue runs.
  worker.drain();
  EXPECT_EQ(handled.size(), 1u) << "a call reached its command off the main thread";
  EXPECT_EQ(finished.size(), 1u) << "a refusal was sent off the main thread";
  main.drain();
  // Drained in the order expected here, the refusal of `many` is recorded before the null answer
  // to the long text.
  EXPECT_EQ(handled, (std::vector<std::string>{"small", "xxxxx"}));
  ASSERT_EQ(finished.size(), 3u);
  EXPECT_EQ(finished[1].status, 413);
  EXPECT_EQ(finished[1].body, "The arguments of the command \"app_log\" hold more than 1000 values.");
  EXPECT_EQ(finished[2].body, "null");
  EXPECT_EQ(bridge->pending_count(), 0u);
}

// A body that the web view hands over later (read off the main thread) reaches its command then,
// in the order the bodies arrive; a body handed over once the bridge is gone is dropped.
TEST_F(BridgeTest, BodiesHandedOverLaterReachTheirCommandsThen) {
  std::vector<std::string> handled;
  auto bridge = make([&](CommandCall& call) {
    handled.push_back(call.args.at("msg").get<std::string>());
    call.reply.resolve(nullptr);
    return true;
  });
  std::vector<shell::BodyDone> reading;
  std::size_t asked_quick = 0;
  const auto later = [&](std::string path) {
    auto r = request(std::move(path));
    // The reader keeps `done` instead of answering, as a body read that completes later would. It
    // also records the quick size the bridge passes.
    r.read_body = [&](std::size_t, std::size_t quick_bytes, shell::BodyDone done) {
      asked_quick = quick_bytes;
      reading.push_back(std::move(done));
    };
    return r;
  };
  send(bridge, later("/app_log"));
  send(bridge, later("/app_log"));
  EXPECT_EQ(asked_quick, shell::LARGEST_BODY_PARSED_ON_MAIN);
  ASSERT_EQ(reading.size(), 2u);
  // Bodies arrive in reverse order. The second call's handler runs at once, and nullopt for the
  // first is refused as over the size limit.
  reading[1]("{\"msg\":\"second\"}");
  reading[0](std::nullopt);
  EXPECT_EQ(handled, std::vector<std::string>{"second"});
  main.drain();
  ASSERT_EQ(finished.size(), 2u);
  // The refusal is recorded ahead of "second"'s answer, which waited in the main queue until the
  // drain.
  EXPECT_EQ(finished[0].status, 413);
  EXPECT_EQ(finished[0].body, "The arguments of the command \"app_log\" are larger than 128 MiB.");
  EXPECT_EQ(finished[1].body, "null");

  send(bridge, later("/app_log"));
  bridge.reset();
  // The third body arrives after the bridge was destroyed. It is dropped: no handler call and no
  // answer, even after draining.
  reading[2]("{\"msg\":\"too late\"}");
  main.drain();
  EXPECT_EQ(handled, std::vector<std::string>{"second"});
  EXPECT_EQ(finished.size(), 2u);
}

TEST(PageScript, GetsTheSizeLimitFilledIn) {
  // Every occurrence of a placeholder is replaced. 134217728 is 128 × 1024 × 1024, the same 128
  // MiB that the size refusal names.
  EXPECT_EQ(shell::page_script_with_limits("const max = Number('@MAX_ARGUMENT_BYTES@'); // @MAX_ARGUMENT_BYTES@"),
            "const max = Number('134217728'); // 134217728");
  EXPECT_EQ(shell::page_script_with_limits("Number('@LONG_TEXT_ARGUMENT@')"), "Number('65536')");
}

// A long text: the JSON object of the other arguments on the body's first line, then the text's
// bytes as they are, its key in the query. The text reaches the command byte for byte (quotes,
// backslashes, line breaks and all), small or large, on the main thread or off it; a malformed
// one is refused as invalid JSON is, before its command runs (an array on the first line as in the
// JSON form, with its own sentence).
TEST_F(BridgeTest, LongTextsReachTheirCommandByteForByte) {
  MainQueue worker;
  std::vector<nlohmann::json> handled;
  auto bridge = std::make_unique<shell::Bridge>(
      config,
      [&](CommandCall& call) {
        handled.push_back(call.args);
        call.reply.resolve(nullptr);
        return true;
      },
      nullptr, main.poster(), worker.poster());
  // The text holds quotes, a backslash, CR LF and multibyte UTF-8. `large` repeats it past the
  // size parsed at once, so that case goes through the worker.
  const std::string csv = "\"Time\",\"Seconds\",\"a \\ b\"\n2026-01-01T00:00:00.000Z,0.00,\"\u00b0C \u2013 \xf0\x9f\x9a\x90\"\n\r\n";
  std::string large;
  while (large.size() <= shell::LARGEST_BODY_PARSED_ON_MAIN) large += csv;
  const std::string invalid = "The arguments of the command \"save_text\" are not valid JSON.";
  struct Case {
    const char* what;
    std::string query;
    std::string body;
    // The query's key is percent-decoded, so "cont%65nts" names "contents". It is refused when it
    // is empty, when it arrives under any parameter other than "text", or when the first line's
    // object already has that key.
    nlohmann::json args;  // null: refused with `invalid`; a string: refused with that text
  } cases[] = {
      {"a CSV", "text=contents", "{\"name\":\"a.csv\"}\n" + csv, {{"name", "a.csv"}, {"contents", csv}}},
      {"a large CSV, checked off the main thread", "text=contents", "{\"name\":\"a.csv\"}\n" + large,
       {{"name", "a.csv"}, {"contents", large}}},
      {"an empty text", "text=contents", "{}\n", {{"contents", ""}}},
      {"a key written with escapes", "text=cont%65nts", "{}\nx", {{"contents", "x"}}},
      {"no line feed", "text=contents", "{\"name\":\"a.csv\"}", nullptr},
      {"broken JSON on the first line", "text=contents", "{\"name\":\n{}", nullptr},
      {"the key given twice", "text=contents", "{\"contents\":\"a\"}\nb", nullptr},
      {"a text that is not UTF-8", "text=contents", "{}\nab\xff", nullptr},
      {"a large text that is not UTF-8", "text=contents", "{}\n" + large + "\xed\xa0\x80", nullptr},
      {"a cut UTF-8 sequence at its end", "text=contents", "{}\n\xe2\x80", nullptr},
      {"another query", "name=contents", "{}\nx", nullptr},
      {"an empty key", "text=", "{}\nx", nullptr},
      {"an array on the first line", "text=contents", "[1]\nx", "The arguments of the command \"save_text\" are not a JSON object."},
  };
  for (const auto& c : cases) {
    finished.clear();
    handled.clear();
    auto r = request("/save_text", c.body);
    r.query = c.query;
    send(bridge, r);
    // Draining the worker and then the main queue covers both the at-once path and the off-main
    // path with the same expectations.
    worker.drain();
    main.drain();
    ASSERT_EQ(finished.size(), 1u) << c.what;
    if (c.args.is_null() || c.args.is_string()) {
      EXPECT_EQ(finished[0].status, 400) << c.what;
      EXPECT_EQ(finished[0].body, c.args.is_string() ? c.args.get<std::string>() : invalid) << c.what;
      EXPECT_TRUE(handled.empty()) << c.what;
    } else {
      EXPECT_EQ(finished[0].status, 200) << c.what;
      ASSERT_EQ(handled.size(), 1u) << c.what;
      EXPECT_EQ(handled[0], c.args) << c.what;
    }
  }
}

// The escaped path decodes to app_log. The result is built as an ordered JSON object, so it is
// serialized in insertion order.
TEST_F(BridgeTest, HandsThePermittedCallOverAndAnswersThroughTheMainThread) {
  nlohmann::json seen;
  auto bridge = make([&](CommandCall& call) {
    EXPECT_EQ(call.name, "app_log");
    seen = call.args;
    call.reply.resolve(nlohmann::ordered_json{{"b", 1}, {"a", "text"}});
    return true;
  });
  // The handler runs inside `handle`, so `seen` is filled here, while the answer waits for the
  // main queue.
  send(bridge, request("/app%5Flog", "{\"msg\":\"hi\",\"extra\":1}"));
  EXPECT_EQ(seen, nlohmann::json({{"msg", "hi"}, {"extra", 1}}));
  EXPECT_TRUE(finished.empty()) << "answered before the main loop ran";
  main.drain();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].status, 200);
  EXPECT_EQ(finished[0].type, "application/json");
  EXPECT_EQ(finished[0].body, R"({"b":1,"a":"text"})");  // keys in the order they were set
  EXPECT_EQ(bridge->pending_count(), 0u);
}

TEST_F(BridgeTest, EmptyBodyIsAnEmptyArgumentObject) {
  nlohmann::json seen;
  auto bridge = make([&](CommandCall& call) {
    seen = call.args;
    call.reply.resolve(nullptr);
    return true;
  });
  // An empty body is given to the command as an empty object, and a null result is sent back as
  // "null".
  send(bridge, request("/app_log", ""));
  main.drain();
  EXPECT_EQ(seen, nlohmann::json::object());
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].body, "null");
}

// Whatever the handler does, exactly one answer reaches the request. A false return is answered as
// unknown, and only the first of several answers counts. A handler that returns without answering
// gets a fallback sentence, and a thrown exception's message is put into the refusal. For invalid
// UTF-8 in a result, the 200 status is kept and the bad byte comes back replaced.
TEST_F(BridgeTest, AnswersExactlyOnceWhateverTheCommandDoes) {
  struct Case {
    const char* what;
    shell::CommandHandler handler;
    int status;
    std::string body;
  } cases[] = {
      {"unknown to the handler", [](CommandCall&) { return false; }, 400, "The command \"app_log\" is unknown."},
      {"answered twice",
       [](CommandCall& call) {
         call.reply.reject("first");
         call.reply.resolve(1);
         call.reply.reject("third");
         return true;
       },
       400, "first"},
      {"dropped without an answer", [](CommandCall&) { return true; }, 400,
       "The command \"app_log\" ended without an answer."},
      {"handler threw",
       [](CommandCall&) -> bool { throw std::runtime_error("boom"); }, 400, "The command \"app_log\" failed: boom"},
      {"invalid UTF-8 in the result",
       [](CommandCall& call) {
         call.reply.resolve(std::string("a\xff"));
         return true;
       },
       200, "\"a\xEF\xBF\xBD\""},
  };
  for (auto& c : cases) {
    finished.clear();
    auto bridge = make(c.handler);
    send(bridge, request("/app_log"));
    main.drain();
    ASSERT_EQ(finished.size(), 1u) << c.what;
    EXPECT_EQ(finished[0].status, c.status) << c.what;
    EXPECT_EQ(finished[0].body, c.body) << c.what;
    EXPECT_EQ(bridge->pending_count(), 0u) << c.what;
  }
}

TEST_F(BridgeTest, WorkersAnswerInAnyOrderAndEachCallGetsItsOwnAnswer) {
  std::vector<std::thread> workers;
  std::atomic<int> started{0};
  // The call is moved into a new thread and the handler returns true. The moved call answers
  // later, so no fallback answer is sent for it.
  auto bridge = make([&](CommandCall& call) {
    // like a task: the call moves to another thread and the handler returns at once
    workers.emplace_back([call = std::move(call), &started]() mutable {
      ++started;
      call.reply.resolve(call.args.at("n"));
    });
    return true;
  });
  constexpr int kCalls = 50;
  // Each `send` runs the handler on this thread, so `workers` is only grown here and every thread
  // exists before the joins.
  for (int i = 0; i < kCalls; ++i) send(bridge, request("/save_text", "{\"n\":" + std::to_string(i) + "}"));
  for (auto& t : workers) t.join();
  EXPECT_EQ(started.load(), kCalls);
  EXPECT_TRUE(finished.empty()) << "a worker finished a request off the main thread";
  // All 50 answers were given on worker threads, yet none reaches a request until the main queue
  // runs.
  EXPECT_EQ(bridge->pending_count(), static_cast<size_t>(kCalls));
  main.drain();
  ASSERT_EQ(finished.size(), static_cast<size_t>(kCalls));
  std::vector<std::string> bodies;
  for (const auto& f : finished) bodies.push_back(f.body);
  // The answer order depends on thread scheduling, so the bodies and the expected numbers are both
  // sorted as strings before comparing.
  std::sort(bodies.begin(), bodies.end());
  std::vector<std::string> expected;
  for (int i = 0; i < kCalls; ++i) expected.push_back(std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(bodies, expected);
  EXPECT_EQ(bridge->pending_count(), 0u);
}

TEST_F(BridgeTest, AnAnswerAfterTheBridgeIsGoneIsDropped) {
  std::optional<shell::Reply> kept;
  auto bridge = make([&](CommandCall& call) {
    // The reply is copied out and kept beyond the handler's return.
    kept = call.reply;
    return true;
  });
  send(bridge, request("/app_log"));
  bridge.reset();
  // The reply is answered after the bridge is destroyed. Even after draining, nothing reaches the
  // recording request.
  kept->resolve(1);
  kept.reset();
  main.drain();
  EXPECT_TRUE(finished.empty());
}

}  // namespace
