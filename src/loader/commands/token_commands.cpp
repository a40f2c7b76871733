// The token commands: read their arguments, then use the managed token store on the blocking pool.
#include "loader/commands/token_commands.h"

#include "loader/account/token_store.h"
#include "loader/args.h"
#include "shell/app.h"

namespace loader {

namespace {

CommandResult null_or_failed_task(const vex::Outcome<vex::Unit>& done) {
  if (!done) return vex::fail(done.error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

CommandResult token_read(const nlohmann::json&, shell::App& app) {
  TokenStore* store = &app.state<TokenStore>();
  auto done = app.block_on([store] { return store->read(); });
  if (!done) return vex::fail(done.error());
  if (!done.value()) return nlohmann::ordered_json(nullptr);
  return nlohmann::ordered_json(*done.value());
}

CommandResult token_keep(const nlohmann::json& args, shell::App& app) {
  auto token = Args(args, "token_keep").text("token");
  if (!token) return vex::fail(token.error());
  if (auto usable = check_device_token(token.value()); !usable) return vex::fail(usable.error());
  TokenStore* store = &app.state<TokenStore>();
  return null_or_failed_task(app.block_on([store, token = std::move(token).value()] {
    store->keep(token);
    return vex::Unit{};
  }));
}

CommandResult token_clear(const nlohmann::json&, shell::App& app) {
  TokenStore* store = &app.state<TokenStore>();
  return null_or_failed_task(app.block_on([store] {
    store->forget();
    return vex::Unit{};
  }));
}

}  // namespace loader
