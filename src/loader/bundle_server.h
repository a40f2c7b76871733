// The file server of a running stored bundle on the kvq scheme.
#pragma once

#include <optional>
#include <string_view>

#include "bundle/state.h"
#include "shell/app.h"
#include "shell/scheme.h"

namespace loader {

// Answers `path` (the address's path: query excluded, not percent-decoded) from the running
// stored bundle: 200 with "Content-Type" and "Content-Security-Policy" when the name is in
// its manifest and the file on disk still has the manifest's digest, else 404 with no
// headers and an empty body. Absent while the built-in bundle runs. Holds the running lock
// while it reads and hashes the file.
std::optional<shell::SchemeResponse> serve_stored_file(bundle::BundleState& state,
                                                       std::string_view path, std::string_view csp);

// The kvq handler's hook: serve_stored_file with the app's state and policy.
std::optional<shell::SchemeResponse> serve_bundle_file(shell::App& app,
                                                       const shell::SchemeRequest& request);

}  // namespace loader
