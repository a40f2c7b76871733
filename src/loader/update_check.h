// The loader's update check: the channel address, the HTTP client and the page event around
// the bundle library's check.
#pragma once

#include <optional>
#include <string>

#include "shell/app.h"
#include "util/outcome.h"

namespace loader {

// KVQ_UPDATE_URL when set to valid UTF-8 (the empty value included), else DEFAULT_UPDATE_URL.
std::string update_channel_address();

// One check (waits while another runs). Absent: nothing newer. A version: it is stored, named
// in "current", pending, and the page got "bundle-update-ready" with it.
vex::Outcome<std::optional<std::string>> check_for_update(shell::App& app);

}  // namespace loader
