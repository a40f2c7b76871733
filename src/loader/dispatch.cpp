// The loader's command table and the handler the shell calls for every permitted page call.
#include "loader/dispatch.h"

#include <array>
#include <cstring>
#include <string_view>

#include "loader/commands/adapter_commands.h"
#include "loader/commands/api_request.h"
#include "loader/commands/app_log.h"
#include "loader/commands/bundle_apply.h"
#include "loader/commands/bundle_check.h"
#include "loader/commands/bundle_info.h"
#include "loader/commands/open_url.h"
#include "loader/commands/runner.h"
#include "loader/commands/save_text.h"
#include "loader/commands/token_commands.h"

namespace loader {

namespace {

using Handler = void (*)(shell::CommandCall& call);

// Runs the body on the main thread before the handler returns.
template <CommandBody body>
void inline_command(shell::CommandCall& call) {
  run_inline(call, body);
}

// Starts the body as a task of the async runtime and returns at once; the body's blocking work
// then runs on the blocking pool without holding the task's worker.
template <auto body>
void blocking_command(shell::CommandCall& call) {
  run_as_blocking_task(call, body);
}

// The same for a body whose work uses the adapter link: that work waits its turn on the link's
// own queue, holding no thread while it waits.
template <BlockingBody body>
void adapter_command(shell::CommandCall& call) {
  run_as_queued_task(call, body, post_to_adapter);
}

struct Command {
  std::string_view name;
  Handler handler;
};

// The command table. A name not listed here is unknown: the shell refuses it itself.
// A command joins with one line: its body (commands/) run inline or as a task, or a handler
// that takes the whole call.
constexpr Command COMMANDS[] = {
    {"app_log", inline_command<app_log>},
    {"open_url", inline_command<open_url>},
    {"bundle_info", inline_command<bundle_info>},
    {"bundle_apply", inline_command<bundle_apply>},
    {"save_text", blocking_command<save_text>},
    {"adapter_open", adapter_command<adapter_open>},
    {"adapter_send", adapter_command<adapter_send>},
    {"adapter_close", adapter_command<adapter_close>},
    {"adapter_ports", blocking_command<adapter_ports>},
    {"bundle_check", blocking_command<bundle_check>},
    {"api_request", blocking_command<api_request>},
    {"token_read", blocking_command<token_read>},
    {"token_keep", blocking_command<token_keep>},
    {"token_clear", blocking_command<token_clear>},
};

// The table grouped by name length, so a lookup is one length test and a few comparisons of
// equally long names.
constexpr std::size_t LONGEST_NAME = 13;
constexpr std::size_t MOST_OF_ONE_LENGTH = 4;

struct Bucket {
  std::array<const Command*, MOST_OF_ONE_LENGTH> commands{};
  std::size_t count = 0;
};

constexpr std::array<Bucket, LONGEST_NAME + 1> make_buckets() {
  std::array<Bucket, LONGEST_NAME + 1> buckets{};
  for (const Command& command : COMMANDS) {
    Bucket& bucket = buckets.at(command.name.size());  // a longer name fails to compile
    bucket.commands.at(bucket.count++) = &command;     // so does a fifth name of one length
  }
  return buckets;
}

constexpr std::array<Bucket, LONGEST_NAME + 1> BUCKETS = make_buckets();

Handler find_handler(std::string_view name) {
  if (name.size() > LONGEST_NAME) return nullptr;
  const Bucket& bucket = BUCKETS[name.size()];
  for (std::size_t i = 0; i < bucket.count; ++i) {
    if (std::memcmp(bucket.commands[i]->name.data(), name.data(), name.size()) == 0) {
      return bucket.commands[i]->handler;
    }
  }
  return nullptr;
}

}  // namespace

bool dispatch_command(shell::CommandCall& call) {
  Handler handler = find_handler(call.name);
  if (handler == nullptr) return false;
  handler(call);
  return true;
}

}  // namespace loader
