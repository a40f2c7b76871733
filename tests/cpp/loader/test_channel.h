// A loopback update channel for tests: bundles published with tools/publish-bundle.sh under
// "/channel/stable/", served by the loopback HTTP server, with per-address overrides.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "bundle/state.h"
#include "bundle/update_check.h"
#include "bundle_fixture.h"
#include "loopback_http.h"

namespace update_test {

using testing_fixtures::Exchange;
using testing_fixtures::LoopbackHttp;
using testing_fixtures::SeenRequest;

class Channel {
 public:
  explicit Channel(const bundle_test::KeyPair& key);

  // "http://127.0.0.1:<port>/channel/stable/"
  std::string base() const { return server_.origin() + "/channel/stable/"; }
  LoopbackHttp& server() { return server_; }
  // The folder served as "/channel/stable/".
  std::filesystem::path dir() const { return root_.path() / "www" / "channel" / "stable"; }

  // Publishes `files` as `version` with the publisher and the channel's key, and makes its
  // manifest and signature the channel's.
  void publish(const std::string& version, const std::map<std::string, std::string>& files,
               const std::optional<std::string>& min_loader = std::nullopt);
  // Puts a file under the channel folder ("manifest.json", "1.8.0/js/app.js", ...).
  void put(const std::string& name, const std::string& bytes);
  // Answers the request target (path without query) with a handler of its own.
  void on(const std::string& target, LoopbackHttp::Handler handler);

 private:
  void answer(const SeenRequest& request, Exchange& out);

  bundle_test::TempDir root_;
  std::filesystem::path key_file_;
  std::mutex mutex_;
  std::map<std::string, LoopbackHttp::Handler> overrides_;
  LoopbackHttp server_;
};

// A bundle state over a fresh store "bundles" in `tmp`, running the built-in 1.7.0.
void init_state(bundle::BundleState& state, const std::filesystem::path& tmp);

// The check as the loader runs it (its HTTP client and user agent), with the test key.
// `deadline` replaces the client's 20 s so a stalled server costs a test little time.
struct CheckRun {
  vex::Outcome<std::optional<std::string>> result;
  std::vector<std::string> announced;
};
CheckRun run_check(bundle::BundleState& state, const std::string& address,
                   const bundle_test::KeyPair& key,
                   std::optional<std::chrono::milliseconds> deadline = std::nullopt);

// The store's entries except those inside the download folder "<version>.part".
std::map<std::string, std::string> store_outside_download(const std::filesystem::path& store,
                                                          const std::string& version);

}  // namespace update_test
