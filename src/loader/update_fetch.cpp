// The update channel's HTTP client settings and the error texts of one fetch.
#include "loader/update_fetch.h"

#include <optional>

#include "net/url.h"
#include "util/loader_version.h"

namespace loader {

namespace {

// Transport failures and error statuses are wrapped alike, so the log shows one form of message
// for both.
std::string unreachable(const std::string& description) {
  return "Couldn't reach the update server (" + description + ")";
}

}  // namespace

net::Request update_client(std::string_view channel_base) {
  net::Request client;
  client.method = "GET";
  // perform counts these 20 s once for the whole redirect chain. The 30 s connect time-out is
  // longer, so the overall deadline ends a slow connect first.
  client.deadline = std::chrono::seconds(20);
  client.connect_timeout = std::chrono::seconds(30);
  client.max_redirects = 5;
  client.body_cap = UPDATE_BODY_CAP;
  // With truncate, the first UPDATE_BODY_CAP bytes come back without an error, where fail would
  // report the overflow.
  client.cap_mode = net::CapMode::truncate;
  // Redirects keep to https, or for a loopback test channel to that same http origin.
  const std::optional<net::Origin> channel = net::origin_of(channel_base);
  client.redirect_policy = [channel](const net::Hop& hop) {
    const std::optional<net::Origin> to = net::origin_of(hop.to);
    if (!to) return net::Verdict::refuse;
    if (to->scheme == "https") return net::Verdict::follow;
    // The http exception needs both a loopback channel and an identical origin; a channel on a
    // remote http host follows https hops only.
    const bool loopback_channel = channel && channel->scheme == "http" && net::is_loopback_host(*channel);
    return loopback_channel && *to == *channel ? net::Verdict::follow : net::Verdict::refuse;
  };
  return client;
}

std::string update_user_agent() { return std::string("TarrowindDiagnostics/") + vex::LOADER_VERSION; }

vex::Outcome<std::string> fetch_update_file(const net::Request& client, std::string_view user_agent,
                                            const std::string& url) {
  net::Request request = client;
  request.url = url;
  request.headers = {{"User-Agent", std::string(user_agent)}};
  net::Response response = net::perform(request);
  // An error without body_failed came before any head arrived, so there is no status to look at;
  // it is reported as unreachable first.
  if (!response.error.empty() && !response.body_failed) return vex::fail(unreachable(response.error));
  if (response.status >= 400) {
    return vex::fail(unreachable(url + ": status code " + std::to_string(response.status)));
  }
  // Reached with a status below 400 and a body that failed while it was read; that error's text is
  // returned as it stands.
  if (!response.error.empty()) return vex::fail(response.error);
  return std::move(response.body);
}

}  // namespace loader
