// Answering calls from command bodies, on the main thread or in a task of the async runtime.
#include "loader/commands/runner.h"

#include <exception>
#include <utility>

#include "shell/app.h"

namespace loader {

void answer(const shell::Reply& reply, CommandResult result) {
  if (result) {
    reply.resolve(std::move(result).value());
  } else {
    reply.reject(result.error());
  }
}

void run_inline(shell::CommandCall& call, CommandBody body) {
  answer(call.reply, body(call.args, *call.app));
}

namespace {

// Runs `body` in a new task and hands the blocking work it gives to `hand_on`, which answers the
// call once the work is done; a refused argument is answered at once.
template <class Body, class HandOn>
void spawn_body(shell::CommandCall& call, Body body, HandOn hand_on) {
  shell::App* app = call.app;
  app->spawn([call = std::move(call), body, hand_on]() mutable {
    try {
      auto work = body(call.args, *call.app);
      if (!work) {
        call.reply.reject(work.error());
        return;
      }
      hand_on(*call.app, std::move(work).value(), call.reply);
    } catch (...) {
      call.reply.reject(shell::App::describe_failed_task(std::current_exception()));
    }
  });
}

// The work's result; an exception in it becomes the runtime's description of the failed task.
CommandResult run_work(const BlockingWork& work) {
  try {
    return work();
  } catch (...) {
    return vex::fail(shell::App::describe_failed_task(std::current_exception()));
  }
}

}  // namespace

namespace {

// Hands the work to the blocking pool, which answers the call once it is done.
void run_on_blocking_pool(shell::App& app, BlockingWork work, const shell::Reply& reply) {
  app.spawn_blocking_then(std::move(work), [reply](vex::Outcome<CommandResult> done) {
    if (!done) {
      reply.reject(done.error());
    } else {
      answer(reply, std::move(done).value());
    }
  });
}

}  // namespace

void run_as_blocking_task(shell::CommandCall& call, BlockingBody body) {
  spawn_body(call, body, run_on_blocking_pool);
}

void run_as_blocking_task(shell::CommandCall& call, TakingBody body) {
  spawn_body(call, body, run_on_blocking_pool);
}

void run_as_queued_task(shell::CommandCall& call, BlockingBody body, PostToQueue post) {
  spawn_body(call, body, [post](shell::App& app, BlockingWork work, const shell::Reply& reply) {
    post(app, [work = std::move(work), reply] { answer(reply, run_work(work)); });
  });
}

}  // namespace loader
