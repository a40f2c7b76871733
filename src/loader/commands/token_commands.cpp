// The token commands: read their arguments, then use the managed token store as blocking work.
#include "loader/commands/token_commands.h"

#include "loader/account/token_store.h"
#include "loader/args.h"
#include "shell/app.h"

namespace loader {

vex::Outcome<BlockingWork> token_read(const nlohmann::json&, shell::App& app) {
  // The work keeps only a pointer to the store that the app's state owns, so the store must
  // outlive every piece of work handed on.
  TokenStore* store = &app.state<TokenStore>();
  return BlockingWork([store]() -> CommandResult {
    auto token = store->read();
    // No kept token becomes JSON null, not an empty string.
    if (!token) return nlohmann::ordered_json(nullptr);
    return nlohmann::ordered_json(*token);
  });
}

vex::Outcome<BlockingWork> token_keep(const nlohmann::json& args, shell::App& app) {
  auto token = Args(args, "token_keep").text("token");
  if (!token) return vex::fail(token.error());
  // The token is read and checked on the task before any work exists; a refused token is answered
  // at once and never reaches the store.
  if (auto usable = check_device_token(token.value()); !usable) return vex::fail(usable.error());
  TokenStore* store = &app.state<TokenStore>();
  // The checked text is moved into the work, which answers null once keep returns.
  return BlockingWork([store, token = std::move(token).value()]() -> CommandResult {
    store->keep(token);
    return nlohmann::ordered_json(nullptr);
  });
}

vex::Outcome<BlockingWork> token_clear(const nlohmann::json&, shell::App& app) {
  TokenStore* store = &app.state<TokenStore>();
  return BlockingWork([store]() -> CommandResult {
    store->forget();
    return nlohmann::ordered_json(nullptr);
  });
}

}  // namespace loader
