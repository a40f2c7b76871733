// The kvq: scheme: the stored bundle's server when one runs, else the built-in page files.
#include "loader/kvq_scheme.h"

#include "shell/app.h"
#include "util/log.h"

namespace loader {

shell::SchemeHandler make_kvq_handler(StoredBundleServer stored) {
  return [stored](shell::App& app, const shell::SchemeRequest& request) -> shell::SchemeResponse {
    if (stored) {
      if (auto response = stored(app, request)) return *response;
    }
    if (auto response = shell::serve_page_file(app.config(), request.path)) return *response;
    vex::log_line("[loader] no built-in page file " + request.uri);
    return shell::SchemeResponse{404, {}, {}};
  };
}

}  // namespace loader
