// The update check against a loopback channel: requests, the store it leaves, "current",
// pending and the announcement; the already-stored shortcut, clean-up and concurrent checks.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "bundle/digest.h"
#include "bundle/manifest_files.h"
#include "bundle/startup.h"
#include "bundle/store.h"
#include "bundle/update_check.h"
#include "loader/update_fetch.h"
#include "test_channel.h"

namespace {

namespace fs = std::filesystem;
using namespace bundle_test;
using namespace update_test;
using namespace std::chrono_literals;

// "Z.css" is included because uppercase letters sort before lowercase in byte order. The last body
// holds a NUL byte, so its length of 7 is given explicitly; a bare literal would end at the NUL.
const std::map<std::string, std::string> kFiles = {
    {"index.html", "<!doctype html><title>1.8.0</title>"},
    {"js/app.js", "export const v = '1.8.0';\n"},
    {"Z.css", "body{}"},
    {"fonts/Inter-Bold.woff2", std::string("\0\x01woff2", 7)},
};

TEST(UpdateCheck, DownloadsVerifiesStoresAndAnnouncesANewerVersion) {
  TempDir tmp;
  KeyPair key;
  Channel channel(key);
  // Passing "0.2.0" as min_loader, the same version the user agent reports, does not block the
  // update. "0.3.0" is refused in the other test file.
  channel.publish("1.8.0", kFiles, "0.2.0");
  bundle::BundleState state;
  init_state(state, tmp.path());

  const CheckRun run = run_check(state, channel.base(), key);
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(run.result.value(), "1.8.0");
  EXPECT_EQ(run.announced, std::vector<std::string>{"1.8.0"});
  EXPECT_EQ(state.pending_copy(), "1.8.0");
  EXPECT_EQ(state.running_copy().version, "1.7.0");  // a check never changes what runs

  // Manifest, signature, then every file in byte order of the names, each with the user agent.
  const auto requests = channel.server().requests();
  // Expected order: manifest, then signature, then files in byte order of their names. "Z.css"
  // comes before "fonts/…", "index.html" and "js/app.js".
  std::vector<std::string> targets;
  for (const auto& request : requests) {
    targets.push_back(request.target);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("user-agent"), "TarrowindDiagnostics/0.2.0");
  }
  EXPECT_EQ(targets, (std::vector<std::string>{
                         "/channel/stable/manifest.json", "/channel/stable/manifest.sig",
                         "/channel/stable/1.8.0/Z.css", "/channel/stable/1.8.0/fonts/Inter-Bold.woff2",
                         "/channel/stable/1.8.0/index.html", "/channel/stable/1.8.0/js/app.js"}));

  // The store: "current" with the bare version, and the version folder with exactly the
  // channel's manifest, signature and files.
  const fs::path store = state.bundles_dir;
  EXPECT_EQ(read_file(store / "current"), "1.8.0");
  // snapshot() records folders as "dir" and files as "file:<content>".
  std::map<std::string, std::string> expected = {{"current", "file:1.8.0"}, {"1.8.0", "dir"}};
  // The expected entries come from the channel's own 1.8.0 folder, so the stored copy must match
  // the published one byte for byte, with nothing added.
  for (const auto& [name, entry] : snapshot(channel.dir() / "1.8.0")) expected["1.8.0/" + name] = entry;
  EXPECT_EQ(snapshot(store), expected);
  // The stored copy also loads and verifies with the same public key.
  EXPECT_TRUE(bundle::load_stored_bundle(store, "1.8.0", key.public_key_base64()));
}

TEST(UpdateCheck, NothingNewerTouchesNothing) {
  // "1.7.0" equals the running version and "1.6.9" is older. "1.7" must also count as not newer
  // than 1.7.0.
  for (const std::string version : {"1.7.0", "1.6.9", "1.7"}) {
    TempDir tmp;
    KeyPair key;
    Channel channel(key);
    channel.publish(version, kFiles);
    bundle::BundleState state;
    init_state(state, tmp.path());
    // "current" points at 1.6.0 to show the check leaves it alone when nothing is newer.
    write_file(state.bundles_dir / "current", "1.6.0");
    const auto before = snapshot(state.bundles_dir);

    const CheckRun run = run_check(state, channel.base(), key);
    ASSERT_TRUE(run.result) << run.result.error();
    EXPECT_FALSE(run.result.value()) << version;
    EXPECT_TRUE(run.announced.empty());
    EXPECT_FALSE(state.pending_copy());
    EXPECT_EQ(snapshot(state.bundles_dir), before);
    // Only the manifest and signature are requested; no bundle file is asked for.
    EXPECT_EQ(channel.server().requests().size(), 2u);  // manifest and signature only
  }
}

TEST(UpdateCheck, APendingVersionIsWhatANewOneIsComparedWith) {
  TempDir tmp;
  KeyPair key;
  Channel channel(key);
  channel.publish("1.8.0", kFiles);
  bundle::BundleState state;
  init_state(state, tmp.path());
  // With 1.8.0 pending, a channel offering 1.8.0 is not newer, so nothing is downloaded and the
  // store stays empty.
  state.set_pending("1.8.0");
  const CheckRun run = run_check(state, channel.base(), key);
  ASSERT_TRUE(run.result);
  EXPECT_FALSE(run.result.value());
  EXPECT_TRUE(fs::is_empty(state.bundles_dir));
}

TEST(UpdateCheck, AnIntactStoredCopyIsUsedWithoutDownloadOrCleanUp) {
  TempDir tmp;
  KeyPair key;
  Channel channel(key);
  channel.publish("1.8.0", kFiles);
  bundle::BundleState state;
  init_state(state, tmp.path());
  // The intact signed 1.8.0 copy is reused: "current" moves to it and the version is announced.
  // The two requests show that no file was fetched.
  write_signed_bundle(state.bundles_dir, "1.8.0", "1.8.0", kFiles, key);
  // 1.5.0 surviving shows the reuse path does no clean-up.
  fs::create_directories(state.bundles_dir / "1.5.0");  // an old version a clean-up would remove
  write_file(state.bundles_dir / "current", "1.6.0");

  const CheckRun run = run_check(state, channel.base(), key);
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(run.result.value(), "1.8.0");
  EXPECT_EQ(run.announced, std::vector<std::string>{"1.8.0"});
  EXPECT_EQ(read_file(state.bundles_dir / "current"), "1.8.0");
  EXPECT_TRUE(fs::is_directory(state.bundles_dir / "1.5.0"));
  EXPECT_EQ(channel.server().requests().size(), 2u);
}

std::map<std::string, std::string> digests(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> out;
  // Same helper as in the other test file: each name maps to the hex SHA-256 of its bytes.
  for (const auto& [name, bytes] : files) out[name] = bundle::sha256_hex(bytes);
  return out;
}

// The check and the store read a manifest and its signature by one rule: white space around
// the signature is no part of its size, and whatever the check keeps runs at the next start.
TEST(UpdateCheck, WhatTheCheckKeepsStartUpRuns) {
  struct Case {
    const char* what;
    std::function<void(Channel&, const KeyPair&)> arrange;
  };
  const auto pad_signature = [](std::string before, std::string after) {
    // Each case wraps the published signature with white space. Both the check and the later start
    // must ignore it.
    return [before, after](Channel& c, const KeyPair&) {
      c.put("manifest.sig", before + read_file(c.dir() / "manifest.sig") + after);
    };
  };
  // The third case pads past UPDATE_BODY_CAP, so the client cuts the download at the cap and the
  // check sees the signature followed only by line breaks. The fourth uses the exact limit that is
  // one byte short of the refused manifest in the other test file.
  const Case cases[] = {
      {"a signature followed by 5,000 blanks", pad_signature("", std::string(5000, ' '))},
      {"a signature between line breaks and ideographic spaces",
       pad_signature("\r\n\r\n", "\n\xE3\x80\x80\xE3\x80\x80\t")},
      {"a signature padded past the body cap, cut there",
       pad_signature("", std::string(loader::UPDATE_BODY_CAP, '\n'))},
      {"a manifest of exactly the largest size",
       [](Channel& c, const KeyPair& key) {
         // Padded to exactly MAX_MANIFEST_BYTES and signed after padding, so the signature covers
         // the padding.
         std::string manifest = manifest_json("1.8.0", "0.2.0", digests(kFiles));
         manifest.resize(bundle::MAX_MANIFEST_BYTES, ' ');
         c.put("manifest.json", manifest);
         c.put("manifest.sig", key.sign_base64(manifest));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    KeyPair key;
    Channel channel(key);
    // Publishing first gives each case real files, which it then changes only in the manifest or
    // signature.
    channel.publish("1.8.0", kFiles);
    c.arrange(channel, key);
    bundle::BundleState state;
    init_state(state, tmp.path());

    const CheckRun run = run_check(state, channel.base(), key);
    ASSERT_TRUE(run.result) << run.result.error();
    EXPECT_EQ(run.result.value(), "1.8.0");
    // Startup's own choice is run against the store the check left, so the check and startup must
    // accept the same manifest and signature.
    const bundle::RunningBundle next_start =
        bundle::choose_running_bundle(state.bundles_dir, false, key.public_key_base64());
    EXPECT_EQ(next_start.version, "1.8.0");
    EXPECT_TRUE(next_start.stored);
  }
}

TEST(UpdateCheck, ReplacesAnEarlierDownloadFolderAndADamagedCopy) {
  TempDir tmp;
  KeyPair key;
  Channel channel(key);
  channel.publish("1.8.0", kFiles);
  bundle::BundleState state;
  init_state(state, tmp.path());
  // A download folder from an earlier run and a damaged copy of 1.8.0 both already exist.
  write_file(state.bundles_dir / "1.8.0.part" / "index.html", "half");
  write_file(state.bundles_dir / "1.8.0.part" / "leftover.js", "old");
  write_file(state.bundles_dir / "1.8.0" / "index.html", "damaged");

  const CheckRun run = run_check(state, channel.base(), key);
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_FALSE(fs::exists(state.bundles_dir / "1.8.0.part"));
  // The leftover file from the old part folder must not reach the finished copy. The part folder
  // itself is gone afterwards.
  EXPECT_FALSE(fs::exists(state.bundles_dir / "1.8.0" / "leftover.js"));
  EXPECT_EQ(read_file(state.bundles_dir / "1.8.0" / "index.html"), kFiles.at("index.html"));
}

TEST(UpdateCheck, CleanUpKeepsTheNewTheComparedAndTheRunningVersions) {
  TempDir tmp;
  KeyPair key;
  Channel channel(key);
  channel.publish("1.9.0", kFiles);
  bundle::BundleState state;
  init_state(state, tmp.path());
  const fs::path store = state.bundles_dir;
  // After the check, 1.6.0 and "2.0.0.part" are removed. The running 1.7.5 and the pending 1.8.0
  // that 1.9.0 was compared with are kept, along with the new 1.9.0.
  for (const char* version : {"1.6.0", "1.7.5", "1.8.0"}) write_signed_bundle(store, version, version, kFiles, key);
  fs::create_directories(store / "2.0.0.part");
  // Running is set to 1.7.5 with its stored copy loaded, replacing init_state's built-in 1.7.0.
  state.set_running(bundle::RunningBundle{"1.7.5", bundle::load_stored_bundle(store, "1.7.5", key.public_key_base64())});
  state.set_pending("1.8.0");

  const CheckRun run = run_check(state, channel.base(), key);
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(run.result.value(), "1.9.0");
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(store)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"1.7.5", "1.8.0", "1.9.0", "current"}));
  // The new version replaces 1.8.0 as pending.
  EXPECT_EQ(state.pending_copy(), "1.9.0");
}

TEST(UpdateCheck, TwoChecksStartedTogetherDownloadOnce) {
  TempDir tmp;
  KeyPair key;
  Channel channel(key);
  channel.publish("1.8.0", kFiles);
  bundle::BundleState state;
  init_state(state, tmp.path());

  // Every file answer is slow, and the server counts requests in flight at once.
  std::atomic<int> in_flight{0}, most_in_flight{0};
  for (const auto& [name, bytes] : kFiles) {
    channel.on("/channel/stable/1.8.0/" + name, [&, body = bytes](const SeenRequest&, Exchange& out) {
      const int now = ++in_flight;
      int seen = most_in_flight.load();
      // Raises most_in_flight to `now` if it is larger. compare_exchange_weak reloads `seen` on
      // failure, so with seen 1 and now 2 it stores 2, and a spurious failure just retries.
      while (now > seen && !most_in_flight.compare_exchange_weak(seen, now)) {}
      // Each file answer takes 50 ms, so overlapping downloads by the two checks would show as two
      // requests in flight.
      out.stall(50ms);
      --in_flight;
      out.reply(200, body);
    });
  }

  std::optional<CheckRun> first, second;
  // Both threads run the check on the same `state`.
  std::thread a([&] { first.emplace(run_check(state, channel.base(), key)); });
  std::thread b([&] { second.emplace(run_check(state, channel.base(), key)); });
  a.join();
  b.join();
  ASSERT_TRUE(first->result && second->result);
  std::multiset<std::optional<std::string>> results = {first->result.value(), second->result.value()};
  // One check downloads and reports 1.8.0. The other reports nothing new.
  EXPECT_EQ(results, (std::multiset<std::optional<std::string>>{std::nullopt, "1.8.0"}));
  // A peak of 1 means file requests never overlapped.
  EXPECT_EQ(most_in_flight.load(), 1);
  int file_requests = 0;
  for (const auto& target : channel.server().targets()) file_requests += target.find("/1.8.0/") != std::string::npos;
  // Each of the four files is requested exactly once in total.
  EXPECT_EQ(file_requests, static_cast<int>(kFiles.size()));
}

TEST(UpdateCheck, AnAddressWithoutTrailingSlashGetsOne) {
  TempDir tmp;
  KeyPair key;
  Channel channel(key);
  channel.publish("1.8.0", kFiles);
  bundle::BundleState state;
  init_state(state, tmp.path());
  std::string address = channel.base();
  // Dropping the trailing "/" must still lead to "/channel/stable/manifest.json", not
  // "/channel/manifest.json".
  address.pop_back();
  const CheckRun run = run_check(state, address, key);
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(channel.server().targets().front(), "/channel/stable/manifest.json");
}

TEST(UpdateCheck, RedirectsWithinTheLoopbackOriginAreFollowed) {
  TempDir tmp;
  KeyPair key;
  Channel channel(key);
  channel.publish("1.8.0", kFiles);
  channel.on("/channel/stable/manifest.json", [](const SeenRequest&, Exchange& out) {
    // The target is the copy of the manifest kept in the 1.8.0 folder, on the same origin, so it
    // is followed and its signature still matches.
    out.reply(302, "", {{"Location", "/channel/stable/1.8.0/manifest.json"}});
  });
  bundle::BundleState state;
  init_state(state, tmp.path());
  const CheckRun run = run_check(state, channel.base(), key);
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(run.result.value(), "1.8.0");
}

TEST(UpdateFetch, ClientLimits) {
  // These are the limits the other test file relies on: the 25,000,000-byte cap in truncate mode,
  // the 5-redirect limit and the 20 s deadline that run_check can replace.
  const net::Request client = loader::update_client("https://updates.example.test/channel/stable/");
  EXPECT_EQ(client.method, "GET");
  EXPECT_EQ(client.deadline, 20s);
  EXPECT_EQ(client.connect_timeout, 30s);
  EXPECT_EQ(client.max_redirects, 5);
  EXPECT_EQ(client.body_cap, 25'000'000u);
  EXPECT_EQ(client.cap_mode, net::CapMode::truncate);
  EXPECT_EQ(loader::update_user_agent(), "TarrowindDiagnostics/0.2.0");
}

}  // namespace
