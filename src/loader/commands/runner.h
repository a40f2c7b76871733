// How a command body answers its call: inline on the main thread, or as a task of the runtime
// that hands its blocking work on and never waits for it.
#pragma once

#include <functional>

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

// A body that reads its own arguments and runs to its result at once (on the main thread).
using CommandBody = CommandResult (*)(const nlohmann::json& args, shell::App& app);

// Blocking work that a body hands on (network, file, secret-store or adapter I/O), run on the
// runtime's blocking pool or on a queue of its own.
using BlockingWork = std::function<CommandResult()>;

// A body that reads and checks its own arguments and gives back its blocking work, or the
// error text of a refused argument.
using BlockingBody = vex::Outcome<BlockingWork> (*)(const nlohmann::json& args, shell::App& app);

// The same for a body that may take values out of the argument object (a long text moved, not
// copied, into its work); the object is the call's own and goes once the body has returned.
using TakingBody = vex::Outcome<BlockingWork> (*)(nlohmann::json& args, shell::App& app);

// Resolves the call with the result, or rejects it with the error text itself.
void answer(const shell::Reply& reply, CommandResult result);

// Runs `body` on the main thread now and answers the call.
void run_inline(shell::CommandCall& call, CommandBody body);

// Moves the call into a new task of the async runtime and returns at once. The task only runs
// `body`; its blocking work then runs on the blocking pool and answers the call from there. No
// worker of the runtime waits while the work blocks, so a hung request never holds up the
// commands that need a worker to start. A body or work that throws answers with the runtime's
// description of the failed task.
void run_as_blocking_task(shell::CommandCall& call, BlockingBody body);
void run_as_blocking_task(shell::CommandCall& call, TakingBody body);

// Hands a job to a queue whose jobs run one after another (the adapter's, say).
using PostToQueue = void (*)(shell::App& app, std::function<void()> job);

// Like run_as_blocking_task, but the blocking work waits its turn on the queue that `post` names
// and answers the call from there: work queued behind a stuck adapter holds no thread of the
// runtime at all.
void run_as_queued_task(shell::CommandCall& call, BlockingBody body, PostToQueue post);

}  // namespace loader
