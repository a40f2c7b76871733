// Serving a stored bundle: every request re-reads its file and compares its digest; nothing
// is cached.
#include "loader/bundle_server.h"

#include <mutex>

#include "bundle/digest.h"
#include "bundle/file_read.h"

namespace loader {

std::optional<shell::SchemeResponse> serve_stored_file(bundle::BundleState& state,
                                                       std::string_view path, std::string_view csp) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Leading slashes are stripped first, so "", "/" and "//" all mean index.html, and "/a/b.js"
  // becomes "a/b.js".
  const std::string name = path.empty() ? std::string("index.html") : std::string(path);

  const shell::SchemeResponse not_found{404, {}, {}};
  std::lock_guard lock(state.running_mutex);
  // With no stored bundle running, the answer is absent rather than 404.
  if (!state.running.stored) return std::nullopt;
  const bundle::StoredBundle& stored = *state.running.stored;
  const auto entry = stored.manifest.files.find(name);
  // Only names listed in the manifest are ever joined to the bundle folder and read.
  if (entry == stored.manifest.files.end()) return not_found;
  auto bytes = vex::read_regular_file(stored.dir / name, bundle::MAX_BUNDLE_FILE_BYTES);
  // An unreadable file, one over the size cap and one whose digest no longer matches the manifest
  // all give the same 404.
  if (!bytes || bundle::sha256_hex(*bytes) != entry->second) return not_found;
  return shell::SchemeResponse{200,
                               {{"Content-Type", std::string(shell::content_type_for(name))},
                                {"Content-Security-Policy", std::string(csp)}},
                               std::move(*bytes)};
}

std::optional<shell::SchemeResponse> serve_bundle_file(shell::App& app,
                                                       const shell::SchemeRequest& request) {
  // try_state gives null until the bundle state has been set up.
  auto* state = app.try_state<bundle::BundleState>();
  if (state == nullptr) return std::nullopt;  // before setup: only built-in files exist
  return serve_stored_file(*state, request.path, app.config().csp);
}

}  // namespace loader
