// "adapter_open", "adapter_send", "adapter_close" and "adapter_ports": bodies that read and check
// their arguments and hand the adapter work on to the runtime's blocking pool.
#pragma once

#include <nlohmann/json.hpp>

#include "loader/commands/runner.h"

namespace loader {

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
