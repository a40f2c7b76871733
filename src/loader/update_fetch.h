// Fetching one file of the update channel over the HTTP layer, with the channel's limits.
#pragma once

#include <string>
#include <string_view>

#include "bundle/file_read.h"
#include "net/http.h"
#include "util/outcome.h"

namespace loader {

// Every body is cut at the size of the largest file the store loads, so whatever the check
// keeps fits the store.
inline constexpr std::size_t UPDATE_BODY_CAP = bundle::MAX_BUNDLE_FILE_BYTES;

// The client of one check: GET, 20 s per request, 30 s to connect, at most 5 redirects, each
// to https or to the channel's own loopback http origin, bodies cut at UPDATE_BODY_CAP.
net::Request update_client(std::string_view channel_base);

// "TarrowindDiagnostics/" and the loader version.
std::string update_user_agent();

// The body of `url` (at most UPDATE_BODY_CAP bytes; a longer one is cut without an error).
// A transport failure or a status of 400 and above: "Couldn't reach the update server (...)".
// A failure while reading the body: the failure's own text.
vex::Outcome<std::string> fetch_update_file(const net::Request& client, std::string_view user_agent,
                                            const std::string& url);

}  // namespace loader
