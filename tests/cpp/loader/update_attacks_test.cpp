// Every way an update channel can be wrong or hostile: the check fails with its sentence and
// leaves the store as it was (apart from the download folder it may leave behind), nothing
// pending and nothing announced.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "bundle/digest.h"
#include "bundle/manifest_files.h"
#include "bundle/update_check.h"
#include "test_channel.h"

namespace {

namespace fs = std::filesystem;
using namespace bundle_test;
using namespace update_test;
using namespace std::chrono_literals;

// The same two files serve as the published 1.8.0 bundle and as the signed 1.6.0 copy each case
// puts in the store beforehand.
const std::map<std::string, std::string> kFiles = {
    {"index.html", "<!doctype html><title>1.8.0</title>"},
    {"js/app.js", "export const v = '1.8.0';\n"},
};

std::map<std::string, std::string> digests(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> out;
  // Maps each name to the hex SHA-256 of its bytes. A hand-written manifest needs this file list,
  // because the publishing script is not used for it.
  for (const auto& [name, bytes] : files) out[name] = bundle::sha256_hex(bytes);
  return out;
}

// Puts a hand-written manifest (one the publisher would refuse to make) with a good signature.
void put_signed(Channel& channel, const KeyPair& key, const std::string& manifest) {
  channel.put("manifest.json", manifest);
  // The signature is taken over exactly these bytes, so the manifest passes the signature check
  // and each case meets only the rule it targets.
  channel.put("manifest.sig", key.sign_base64(manifest));
}

// One case per refusal. `error` takes the channel because some expected messages contain the
// server's port-dependent address.
struct Attack {
  const char* what;
  std::function<void(Channel&, const KeyPair&)> arrange;
  std::function<std::string(Channel&)> error;
  // When set, this replaces the client's deadline for that case.
  std::optional<std::chrono::milliseconds> deadline = std::nullopt;
  bool other_key = false;       // the loader trusts another key than the channel's
  bool files_fetched = true;    // whether any bundle file may have been requested
};

// Wraps a fixed message for the many cases whose text does not depend on the channel.
std::function<std::string(Channel&)> text(std::string error) {
  return [error](Channel&) { return error; };
}

// Three cases expect this one sentence: wrong bytes, a re-encoded manifest and an untrusted key
// all lead to it.
const std::string kMismatch = "The update's signature didn't match. It was ignored.";

std::vector<Attack> attacks() {
  return {
      {"a signature of another manifest",
       [](Channel& c, const KeyPair& key) {
         c.publish("1.8.0", kFiles);
         // A valid signature from the trusted key, but over a different manifest with an empty
         // file list, so the key matches and the bytes do not.
         c.put("manifest.sig", key.sign_base64(manifest_json("1.8.0", std::nullopt, {})));
       },
       text(kMismatch), std::nullopt, false, false},
      {"the manifest re-serialised",
       [](Channel& c, const KeyPair&) {
         c.publish("1.8.0", kFiles);
         // Parsing and dumping keeps the JSON's content but changes its bytes. Since the signature
         // covers bytes, the check refuses it.
         c.put("manifest.json", nlohmann::json::parse(read_file(c.dir() / "manifest.json")).dump());
       },
       text(kMismatch), std::nullopt, false, false},
      {"a manifest signed with a key the loader does not trust",
       [](Channel& c, const KeyPair&) { c.publish("1.8.0", kFiles); }, text(kMismatch),
       std::nullopt, true, false},
      {"a file altered on the server",
       [](Channel& c, const KeyPair&) {
         c.publish("1.8.0", kFiles);
         c.put("1.8.0/js/app.js", "export const v = 'evil';\n");
       },
       text("js/app.js was damaged in download. Will try again later.")},
      {"a body over the cap",
       [](Channel& c, const KeyPair&) {
         // The file is one byte larger than the 25,000,000-byte body cap. The client cuts bodies
         // at the cap rather than failing, so the digest no longer matches and the error is the
         // damage message, not a size error.
         c.publish("1.8.0", {{"big.bin", std::string(25'000'001, 'x')}, {"index.html", "x"}});
       },
       text("big.bin was damaged in download. Will try again later.")},
      {"an unsafe file name",
       [](Channel& c, const KeyPair& key) {
         // The path-climbing name is refused before any bundle file is requested, so files_fetched
         // is false.
         put_signed(c, key, manifest_json("1.8.0", std::nullopt, {{"../evil.js", std::string(64, '0')}}));
       },
       text("The update contains an unsafe file name: ../evil.js"), std::nullopt, false, false},
      {"min_loader too new",
       [](Channel& c, const KeyPair&) { c.publish("1.8.0", kFiles, "0.3.0"); },
       text("Version 1.8.0 needs a newer Tarrowind Diagnostics download."), std::nullopt, false, false},
      {"an invalid version number",
       [](Channel& c, const KeyPair& key) {
         // The signature is good, but a version with a suffix after the numbers is refused.
         put_signed(c, key, manifest_json("1.8.0-beta", std::nullopt, digests(kFiles)));
       },
       text("The update has an invalid version number."), std::nullopt, false, false},
      {"a manifest over the largest size the store loads",
       [](Channel& c, const KeyPair& key) {
         c.publish("1.8.0", kFiles);
         std::string manifest = manifest_json("1.8.0", std::nullopt, digests(kFiles));
         // Padded with spaces to one byte over MAX_MANIFEST_BYTES and signed after padding, so
         // only the size rule can refuse it. The exact limit is accepted in
         // WhatTheCheckKeepsStartUpRuns.
         manifest.resize(bundle::MAX_MANIFEST_BYTES + 1, ' ');
         put_signed(c, key, manifest);
       },
       text("The update list is too large."), std::nullopt, false, false},
      {"a file name that the store would read as a folder",
       [](Channel& c, const KeyPair& key) {
         // The client sends ".../x/." as ".../x/".
         c.on("/channel/stable/1.8.0/x/", [](const SeenRequest&, Exchange& out) { out.reply(200, "x"); });
         // The digest matches the "x" that the override returns, so the download itself succeeds.
         // Storing the name "x/." then reaches a folder, and the system's own text comes back as
         // the error.
         put_signed(c, key, manifest_json("1.8.0", std::nullopt, {{"x/.", bundle::sha256_hex("x")}}));
       },
       text("Is a directory")},
      {"an unreadable manifest",
       [](Channel& c, const KeyPair& key) { put_signed(c, key, "{\"version\": \"1.8.0\"}"); },
       text("The update list couldn't be read."), std::nullopt, false, false},
      {"a signature file that is not UTF-8",
       [](Channel& c, const KeyPair&) {
         c.publish("1.8.0", kFiles);
         // The name of the case says these bytes are not UTF-8. The manifest stays the valid
         // published one, so only the signature file's encoding is refused.
         c.put("manifest.sig", "\xff\xfe");
       },
       text("bad signature file"), std::nullopt, false, false},
      {"a missing signature",
       [](Channel& c, const KeyPair&) {
         c.publish("1.8.0", kFiles);
         // With the signature gone the server answers 404. The message names the full signature
         // URL, which is why it is built from c.base().
         fs::remove(c.dir() / "manifest.sig");
       },
       [](Channel& c) {
         return "Couldn't reach the update server (" + c.base() + "manifest.sig: status code 404)";
       },
       std::nullopt, false, false},
      {"a redirect loop",
       [](Channel& c, const KeyPair&) {
         c.publish("1.8.0", kFiles);
         c.on("/channel/stable/manifest.json", [](const SeenRequest&, Exchange& out) {
           // The Location points back at the same path, so the client follows it until its limit
           // of 5 redirects is spent.
           out.reply(302, "", {{"Location", "/channel/stable/manifest.json"}});
         });
       },
       text("Couldn't reach the update server (too many redirects (more than 5))"), std::nullopt,
       false, false},
      {"a server that stalls past the time-out",
       [](Channel& c, const KeyPair&) {
         c.publish("1.8.0", kFiles);
         // The stall of 5 s far outlasts the 300 ms deadline set for this case, so the case fails
         // in well under a second.
         c.on("/channel/stable/manifest.json",
              [](const SeenRequest&, Exchange& out) { out.stall(5s); });
       },
       [](Channel&) { return std::string("Couldn't reach the update server (timed out)"); }, 300ms,
       false, false},
  };
}

// Curl's time-out text carries the milliseconds; the lead-in and the closing bracket are fixed.
std::string normalised(const std::string& error) {
  const std::string lead = "Couldn't reach the update server (Operation timed out";
  // Any message with this lead-in that ends in ")" collapses to the fixed text the stalled-server
  // case expects. Other messages pass through unchanged.
  if (error.starts_with(lead) && error.ends_with(")")) return "Couldn't reach the update server (timed out)";
  return error;
}

TEST(UpdateAttacks, EachIsRefusedAndChangesNothing) {
  // Each case gets fresh folders, keys and server, so no case sees another's files, overrides or
  // request log.
  for (const Attack& attack : attacks()) {
    SCOPED_TRACE(attack.what);
    TempDir tmp;
    KeyPair key;
    KeyPair other;
    Channel channel(key);
    attack.arrange(channel, key);
    bundle::BundleState state;
    init_state(state, tmp.path());
    // The store holds "current" set to 1.6.0 and a signed 1.6.0 copy before the snapshot, so a
    // check that wrongly touched them would change the snapshot.
    write_file(state.bundles_dir / "current", "1.6.0");
    write_signed_bundle(state.bundles_dir, "1.6.0", "1.6.0", kFiles, key);
    const auto before = snapshot(state.bundles_dir);

    // With other_key, the check trusts `other` while the channel was signed with `key`.
    const CheckRun run = run_check(state, channel.base(), attack.other_key ? other : key, attack.deadline);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(normalised(run.result.error()), attack.error(channel));
    // A failed download may leave "1.8.0.part" behind. Everything else in the store must match the
    // snapshot taken before the check.
    EXPECT_EQ(store_outside_download(state.bundles_dir, "1.8.0"), before);
    EXPECT_FALSE(state.pending_copy());
    EXPECT_TRUE(run.announced.empty());
    // Cases refused on the manifest alone must not have requested any path under the 1.8.0 folder.
    if (!attack.files_fetched) {
      for (const auto& target : channel.server().targets()) {
        EXPECT_EQ(target.find("/1.8.0"), std::string::npos) << target;
      }
    }
  }
}

TEST(UpdateAttacks, ABodyCutByTheTimeOutFailsWithTheReadersOwnText) {
  TempDir tmp;
  KeyPair key;
  Channel channel(key);
  channel.publish("1.8.0", kFiles);
  channel.on("/channel/stable/1.8.0/index.html", [](const SeenRequest&, Exchange& out) {
    // The headers promise 1000 bytes but only 9 are sent before the stall. The 500 ms deadline
    // below therefore ends the read part-way.
    out.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<!doctype");
    out.stall(5s);
  });
  bundle::BundleState state;
  init_state(state, tmp.path());
  const CheckRun run = run_check(state, channel.base(), key, 500ms);
  ASSERT_FALSE(run.result);
  // The error begins with the reader's own time-out text, without the "Couldn't reach the update
  // server" lead-in that a stalled manifest gets.
  EXPECT_TRUE(run.result.error().starts_with("Operation timed out")) << run.result.error();
  // No "current" is written when a file download fails.
  EXPECT_FALSE(fs::exists(state.bundles_dir / "current"));
}

TEST(UpdateAttacks, AnUnsafeThirdNameStopsAfterTwoFilesAndTheDownloadFolderStays) {
  TempDir tmp;
  KeyPair key;
  Channel channel(key);
  const std::map<std::string, std::string> files = {{"a.js", "a"}, {"b.js", "b"}, {"c d.js", "c"}};
  // Files are put by hand because the publishing script is not used for this manifest. The name "c
  // d.js" has a space.
  for (const auto& [name, bytes] : files) channel.put("1.8.0/" + name, bytes);
  put_signed(channel, key, manifest_json("1.8.0", std::nullopt, digests(files)));
  bundle::BundleState state;
  init_state(state, tmp.path());

  const CheckRun run = run_check(state, channel.base(), key);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error(), "The update contains an unsafe file name: c d.js");
  // Files are taken in name order, so a.js and b.js are downloaded into "1.8.0.part" before "c
  // d.js" is refused. The part folder is left as it stands.
  EXPECT_EQ(snapshot(state.bundles_dir),
            (std::map<std::string, std::string>{
                {"1.8.0.part", "dir"}, {"1.8.0.part/a.js", "file:a"}, {"1.8.0.part/b.js", "file:b"}}));
}

TEST(UpdateAttacks, ChannelsThatAreNotHttpsOrLoopbackAreNeverContacted) {
  TempDir tmp;
  KeyPair key;
  Channel channel(key);
  channel.publish("1.8.0", kFiles);
  const std::string port = std::to_string(channel.server().port());
  for (const std::string& address : std::vector<std::string>{"", "http://example.test/channel/stable/", "HTTPS://updates.example.test/channel/stable/",
        "Http://127.0.0.1:" + port + "/channel/stable/", "http://localhost.example.test:" + port + "/",
        "http://localhost@example.test/", "http://127.0.0.1.example.test/", "ftp://127.0.0.1/"}) {
    bundle::BundleState state;
    init_state(state, tmp.path());
    const CheckRun run = run_check(state, address, key);
    ASSERT_FALSE(run.result) << address;
    EXPECT_EQ(run.result.error(), "Updates must come over https.") << address;
  }
  // The server log stays empty across all eight addresses, so each refusal happens before any
  // connection.
  EXPECT_TRUE(channel.server().requests().empty());
}

TEST(UpdateAttacks, ARedirectToAnotherHttpOriginIsRefused) {
  TempDir tmp;
  KeyPair key;
  // A second loopback server has its own port, so it is a different origin although both are on
  // 127.0.0.1.
  Channel elsewhere(key);
  elsewhere.publish("1.8.0", kFiles);
  Channel channel(key);
  const std::string target = elsewhere.base() + "manifest.json";
  channel.on("/channel/stable/manifest.json", [target](const SeenRequest&, Exchange& out) {
    out.reply(302, "", {{"Location", target}});
  });
  bundle::BundleState state;
  init_state(state, tmp.path());
  const CheckRun run = run_check(state, channel.base(), key);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error(), "Couldn't reach the update server (redirect to " + target + " refused)");
  // The refused redirect never reached the other server.
  EXPECT_TRUE(elsewhere.server().requests().empty());
}

}  // namespace
