// The loopback update channel and the helpers shared by the update tests.
#include "test_channel.h"

#include <cstdlib>
#include <stdexcept>

#include "loader/update_fetch.h"

namespace update_test {

namespace fs = std::filesystem;

// The server's handler forwards every request to answer(), so handlers added later with on() take
// effect for requests that arrive afterwards. server_ is declared last, so root_, key_file_,
// mutex_ and overrides_ exist before the server can call answer(), and the server is destroyed
// before them.
Channel::Channel(const bundle_test::KeyPair& key)
    : server_([this](const SeenRequest& request, Exchange& out) { answer(request, out); }) {
  // The private key goes to a file inside the temporary root because the publishing script takes a
  // key path on its command line.
  key_file_ = root_.path() / "key.pem";
  bundle_test::write_file(key_file_, key.private_key_pem());
  // Creates the served channel folder at once, so put() has a parent and dir() exists before the
  // first publish.
  fs::create_directories(dir());
}

void Channel::publish(const std::string& version, const std::map<std::string, std::string>& files,
                      const std::optional<std::string>& min_loader) {
  // Each version gets its own folder under dir(), so several published versions can be served side
  // by side.
  const fs::path folder = dir() / version;
  for (const auto& [name, bytes] : files) bundle_test::write_file(folder / name, bytes);
  // Creating the folder here also covers an empty `files` map, where no write made it.
  fs::create_directories(folder);
  std::string command = "bash '" VEXMORA_SOURCE_DIR "/tools/publish-bundle.sh' ";
  if (min_loader) command += "--min-loader " + *min_loader + " ";
  // The script's error output is discarded to keep test output quiet, so a failure shows only as
  // the exception below naming the version.
  command += "'" + folder.string() + "' " + version + " '" + key_file_.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("publish failed: " + version);
  // Copying the new manifest and signature over the channel's top-level ones means the most recent
  // publish is the version the channel offers. The copies in the version folder stay and can still
  // be served.
  fs::copy_file(folder / "manifest.json", dir() / "manifest.json", fs::copy_options::overwrite_existing);
  fs::copy_file(folder / "manifest.sig", dir() / "manifest.sig", fs::copy_options::overwrite_existing);
}

// Overwrites any file already there, so tests use it to tamper with a published manifest,
// signature or bundle file.
void Channel::put(const std::string& name, const std::string& bytes) {
  bundle_test::write_file(dir() / name, bytes);
}

void Channel::on(const std::string& target, LoopbackHttp::Handler handler) {
  // The lock is needed because answer() reads overrides_ on the server's thread while a test may
  // still be adding handlers.
  std::lock_guard lock(mutex_);
  // A second handler for the same target replaces the first one.
  overrides_[target] = std::move(handler);
}

void Channel::answer(const SeenRequest& request, Exchange& out) {
  // Overrides and files are matched without the query string: "/channel/stable/manifest.json?x=1"
  // is looked up as "/channel/stable/manifest.json".
  const std::string target = request.target.substr(0, request.target.find('?'));
  LoopbackHttp::Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = overrides_.find(target);
    // The handler is copied out under the lock and called after it is released. A handler that
    // stalls for seconds therefore does not block on() or the lookups of other requests.
    if (it != overrides_.end()) handler = it->second;
  }
  if (handler) return handler(request, out);
  // The target's leading "/" is dropped so it joins under www: "/channel/stable/manifest.json"
  // maps to <root>/www/channel/stable/manifest.json.
  const fs::path file = root_.path() / "www" / target.substr(1);
  std::error_code error;
  // Any target containing ".." gets a 404. So does any path that is not a regular file, folders
  // included. The error_code overload reports a failing stat through `error` instead of throwing.
  if (target.find("..") != std::string::npos || !fs::is_regular_file(file, error)) {
    return out.reply(404, "not here");
  }
  out.reply(200, bundle_test::read_file(file));
}

void init_state(bundle::BundleState& state, const fs::path& tmp) {
  state.bundles_dir = tmp / "bundles";
  fs::create_directories(state.bundles_dir);
  // The running bundle starts as 1.7.0 with no stored copy, so a channel version is compared with
  // 1.7.0 unless a test sets a pending or running version of its own.
  state.running = bundle::RunningBundle{"1.7.0", std::nullopt};
}

CheckRun run_check(bundle::BundleState& state, const std::string& address,
                   const bundle_test::KeyPair& key, std::optional<std::chrono::milliseconds> deadline) {
  // The client is the one the loader builds for the channel's base address. Only its deadline is
  // replaced, and only when a test passes one.
  net::Request client = loader::update_client(bundle::channel_base(address));
  if (deadline) client.deadline = *deadline;
  // The announce callback is copied into `channel`, so the list is shared through a pointer and
  // can be read back after the check returns.
  auto announced = std::make_shared<std::vector<std::string>>();
  bundle::UpdateChannel channel;
  channel.address = address;
  // The fetch callback holds its own copies of the client and the user agent, so each file the
  // check asks for goes through the loader's fetch with the same settings.
  channel.fetch = [client, agent = loader::update_user_agent()](const std::string& url) {
    return loader::fetch_update_file(client, agent, url);
  };
  channel.announce = [announced](const std::string& version) { announced->push_back(version); };
  channel.public_key_base64 = key.public_key_base64();
  auto result = bundle::check_for_update(state, channel);
  return CheckRun{std::move(result), *announced};
}

std::map<std::string, std::string> store_outside_download(const fs::path& store,
                                                          const std::string& version) {
  auto all = bundle_test::snapshot(store);
  const std::string part = version + ".part";
  std::erase_if(all, [&](const auto& entry) {
    // Only the folder itself and paths below it are dropped. For "1.8.0", "1.8.0.part" and
    // "1.8.0.part/x.js" go, but a sibling such as "1.8.0.partial" stays.
    return entry.first == part || entry.first.starts_with(part + "/");
  });
  return all;
}

}  // namespace update_test
