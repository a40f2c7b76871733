// The update check: fetch the channel's signed manifest, download and verify a newer bundle
// into the store, name it in "current" and make it pending. The caller supplies the fetching,
// so this library never speaks HTTP itself.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bundle/signature.h"
#include "bundle/state.h"
#include "util/outcome.h"

namespace bundle {

// Held for the whole of one check, so one check runs at a time in the process. Never taken
// while a BundleState lock is held.
extern std::mutex UPDATE_CHECK_LOCK;

inline constexpr const char* NOT_HTTPS = "Updates must come over https.";

// The body of one address of the channel, or the error text that ends the check.
using FetchFile = std::function<vex::Outcome<std::string>(const std::string& url)>;

// What the check needs from its caller.
struct UpdateChannel {
  std::string address;  // the channel's address as configured
  FetchFile fetch;
  std::function<void(const std::string& version)> announce;  // a new version is pending
  std::string public_key_base64{manifest_public_key()};      // the key that signs manifests
};

// True when the address begins with "https://", "http://localhost" or "http://127.0.0.1"
// (its leading bytes exactly, letter case included) and, for plain http, its host is exactly
// that loopback name (an optional port after it).
bool is_allowed_channel_address(std::string_view address);

// The address with "/" added at its end when it lacks one.
std::string channel_base(std::string_view address);

// One whole check under UPDATE_CHECK_LOCK. Absent: nothing newer than the pending (or else
// the running) version. A version: stored, named in "current", pending and announced.
vex::Outcome<std::optional<std::string>> check_for_update(BundleState& state,
                                                          const UpdateChannel& channel);

}  // namespace bundle
