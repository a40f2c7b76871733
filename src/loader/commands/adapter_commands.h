// "adapter_open", "adapter_send", "adapter_close" and "adapter_ports": bodies that read and check
// their arguments and hand the adapter work on: the link's work to the adapter's queue, the port
// listing to the runtime's blocking pool.
#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "loader/commands/runner.h"

namespace loader {

// Queues `job` on the managed adapter's queue, where the link's work runs one job at a time.
void post_to_adapter(shell::App& app, std::function<void()> job);

// `kind` text, `target` text, `baud` optional u32; answers {"baud", "ident"}.
vex::Outcome<BlockingWork> adapter_open(const nlohmann::json& args, shell::App& app);
// `cmd` text, `timeoutMs` optional u64; checks the command before the adapter lock is taken;
// answers the adapter's raw reply.
vex::Outcome<BlockingWork> adapter_send(const nlohmann::json& args, shell::App& app);
// No page arguments; answers null.
vex::Outcome<BlockingWork> adapter_close(const nlohmann::json& args, shell::App& app);
// No page arguments; answers the port list, likely adapters first. Takes no adapter lock.
vex::Outcome<BlockingWork> adapter_ports(const nlohmann::json& args, shell::App& app);

}  // namespace loader
