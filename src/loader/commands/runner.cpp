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

void run_as_blocking_task(shell::CommandCall& call, BlockingBody body) {
  shell::App* app = call.app;
  app->spawn([call = std::move(call), body] {
    try {
      auto work = body(call.args, *call.app);
      if (!work) {
        call.reply.reject(work.error());
        return;
      }
      call.app->spawn_blocking_then(std::move(work).value(), [reply = call.reply](vex::Outcome<CommandResult> done) {
        if (!done) {
          reply.reject(done.error());
        } else {
          answer(reply, std::move(done).value());
        }
      });
    } catch (...) {
      call.reply.reject(shell::App::describe_failed_task(std::current_exception()));
    }
  });
}

void run_as_task(shell::CommandCall& call, CommandBody body) {
  shell::App* app = call.app;
  app->spawn([call = std::move(call), body] {
    try {
      answer(call.reply, body(call.args, *call.app));
    } catch (...) {
      call.reply.reject(shell::App::describe_failed_task(std::current_exception()));
    }
  });
}

}  // namespace loader
