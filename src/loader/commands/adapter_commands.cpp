// "adapter_open", "adapter_send", "adapter_close" and "adapter_ports": bodies that read and check
// their arguments and hand the adapter work on.
#include "loader/commands/adapter_commands.h"

#include "adapter/commands.h"
#include "adapter/port_listing.h"
#include "loader/args.h"
#include "shell/app.h"

namespace loader {

namespace {

// The blocking work's own outcome as a command result.
template <class T, class ToJson>
CommandResult finish(vex::Outcome<T> done, ToJson to_json) {
  // A failure keeps only its error; a success is turned into JSON by the command's own converter.
  if (!done) return vex::fail(done.error());
  return to_json(done.value());
}

}  // namespace

void post_to_adapter(shell::App& app, std::function<void()> job) {
  app.state<adapter::Adapter>().post(std::move(job));
}

vex::Outcome<BlockingWork> adapter_open(const nlohmann::json& args, shell::App& app) {
  // The arguments are read in order (kind, target, baud), and the first refusal is returned, so
  // later faults go unreported.
  Args read(args, "adapter_open");
  auto kind = read.text("kind");
  if (!kind) return vex::fail(kind.error());
  auto target = read.text("target");
  if (!target) return vex::fail(target.error());
  auto baud = read.optional_u32("baud");
  if (!baud) return vex::fail(baud.error());

  // The adapter state is copied into a local value and captured by value, so the work does not
  // reach back into app when it runs later.
  adapter::Adapter state = app.state<adapter::Adapter>();
  return BlockingWork([state, kind = kind.value(), target = target.value(), baud = baud.value()] {
    return finish(adapter::adapter_open_blocking(state, kind, target, baud),
                  [](const adapter::OpenedAdapter& opened) { return adapter::to_json(opened); });
  });
}

vex::Outcome<BlockingWork> adapter_send(const nlohmann::json& args, shell::App& app) {
  Args read(args, "adapter_send");
  auto cmd = read.text("cmd");
  if (!cmd) return vex::fail(cmd.error());
  auto timeout_ms = read.optional_u64("timeoutMs");
  if (!timeout_ms) return vex::fail(timeout_ms.error());
  // An invalid command is refused here, before any work is handed on; the optional timeoutMs comes
  // back as the timeout the send uses.
  auto timeout = adapter::check_send_command(cmd.value(), timeout_ms.value());
  if (!timeout) return vex::fail(timeout.error());

  adapter::Adapter state = app.state<adapter::Adapter>();
  return BlockingWork([state, cmd = cmd.value(), timeout = timeout.value()] {
    return finish(adapter::adapter_send_blocking(state, cmd, timeout),
                  [](const std::string& reply) { return nlohmann::ordered_json(reply); });
  });
}

// Any page arguments are ignored.
vex::Outcome<BlockingWork> adapter_close(const nlohmann::json&, shell::App& app) {
  adapter::Adapter state = app.state<adapter::Adapter>();
  return BlockingWork([state] {
    return finish(adapter::adapter_close_blocking(state), [](vex::Unit) { return nlohmann::ordered_json(nullptr); });
  });
}

vex::Outcome<BlockingWork> adapter_ports(const nlohmann::json&, shell::App&) {
  // Nothing is captured, and the listing goes straight to to_json with no outcome to unwrap.
  return BlockingWork([]() -> CommandResult { return adapter::to_json(adapter::adapter_ports_blocking()); });
}

}  // namespace loader
