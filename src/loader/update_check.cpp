// Wires the bundle library's update check to the HTTP layer and the page's event.
#include "loader/update_check.h"

#include <cstdlib>

#include "bundle/state.h"
#include "bundle/unicode_text.h"
#include "bundle/update_check.h"
#include "loader/update_fetch.h"

namespace loader {

namespace {
constexpr const char* DEFAULT_UPDATE_URL = VEXMORA_UPDATE_URL;
}

// The environment's value is used only when it is valid UTF-8; an invalid value falls back to the
// built-in address rather than failing the check.
std::string update_channel_address() {
  const char* value = std::getenv("KVQ_UPDATE_URL");
  if (value != nullptr && bundle::is_valid_utf8(value)) return value;
  return DEFAULT_UPDATE_URL;
}

vex::Outcome<std::optional<std::string>> check_for_update(shell::App& app) {
  bundle::UpdateChannel channel;
  channel.address = update_channel_address();
  // The client is built once per check from the channel's base, so its redirect policy compares
  // every hop with the origin of this address.
  const net::Request client = update_client(bundle::channel_base(channel.address));
  channel.fetch = [client, agent = update_user_agent()](const std::string& url) {
    return fetch_update_file(client, agent, url);
  };
  channel.announce = [&app](const std::string& version) {
    app.emit("bundle-update-ready", version);
  };
  // app.state<BundleState>() relies on setup_app having managed the state before it started the
  // update thread.
  return bundle::check_for_update(app.state<bundle::BundleState>(), channel);
}

}  // namespace loader
