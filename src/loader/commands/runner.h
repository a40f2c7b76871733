// How a command body answers its call: inline on the main thread, or as a task of the runtime.
#pragma once

#include <nlohmann/json.hpp>

#include "shell/command.h"
#include "util/outcome.h"

namespace shell {
class App;
}

namespace loader {

// A command's result (written as compact JSON, object keys in the order they were set) or its
// error text.
using CommandResult = vex::Outcome<nlohmann::ordered_json>;

// A body that reads its own arguments and runs to its result.
using CommandBody = CommandResult (*)(const nlohmann::json& args, shell::App& app);

// Resolves the call with the result, or rejects it with the error text itself.
void answer(const shell::Reply& reply, CommandResult result);

// Runs `body` on the main thread now and answers the call.
void run_inline(shell::CommandCall& call, CommandBody body);

// Moves the call into a new task of the async runtime and returns at once. The task answers
// the call with the body's result; a body that throws answers with the runtime's description
// of the failed task.
void run_as_task(shell::CommandCall& call, CommandBody body);

}  // namespace loader
