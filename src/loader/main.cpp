// The loader's entry: registers its pieces with the shell, builds the application, runs it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "adapter/adapter.h"
#include "loader/account/secret_service.h"
#include "loader/account/token_store.h"
#include "loader/bundle_server.h"
#include "loader/config.h"
#include "loader/dispatch.h"
#include "loader/kvq_scheme.h"
#include "loader/setup_app.h"
#include "loader/standard_streams.h"
#include "loader/terminal_relay.h"
#include "shell/app.h"
#include "util/log.h"
#include "util/startup_trace.h"

int main(int, char** argv) {
  loader::open_missing_standard_streams();
  // Then: in a terminal's foreground the loader starts again apart from it, behind a relay.
  loader::start_terminal_relay(argv);
  vex::startup_mark("main");
  // A peer that hangs up must fail the write with EPIPE, never end the process.
  std::signal(SIGPIPE, SIG_IGN);

  std::optional<shell::Config> built = shell::build_config(loader::build_generated_context);
  if (!built) return 101;
  shell::Config config = std::move(*built);
  shell::Builder builder;
  builder.manage(std::make_shared<adapter::Adapter>())
      .manage(std::make_shared<loader::TokenStore>(loader::make_secret_service_store(config.identifier)))
      .register_uri_scheme("kvq", loader::make_kvq_handler(loader::serve_bundle_file))
      .setup(loader::setup_app)
      .invoke_handler(loader::dispatch_command);

  auto app = builder.build(std::move(config));
  if (!app) {
    vex::log_line("error while running Tarrowind Diagnostics: " + app.error());
    return 101;
  }
  int code = app.value()->run();
  // Blocking work still running on the runtime's threads ends with the process.
  std::fflush(nullptr);
  std::_Exit(code);
}
