// The kvq: scheme handler: serves the running bundle at kvq://localhost/.
#pragma once

#include <optional>

#include "shell/scheme.h"

namespace loader {

// Answers a request for a file of the running stored bundle; absent while the built-in bundle
// runs (serve_bundle_file).
using StoredBundleServer = std::optional<shell::SchemeResponse> (*)(shell::App& app,
                                                                   const shell::SchemeRequest& request);

// The kvq: handler: `stored` answers while a stored bundle runs; otherwise (or when `stored`
// is null) the built-in page files are served, a missing one as 404 with a line on stderr.
shell::SchemeHandler make_kvq_handler(StoredBundleServer stored);

}  // namespace loader
