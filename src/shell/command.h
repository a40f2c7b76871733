// What the shell hands to the application's command handler for every permitted call.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace shell {

class App;

// Answers one page call exactly once, with a JSON result or an error text.
// Copyable and safe to use from any thread; the answer is delivered on the main thread.
// Answers after the first are ignored; a call whose last Reply copy is dropped unanswered
// is rejected with a short internal text so the page never waits for ever.
class Reply {
 public:
  struct Channel;
  explicit Reply(std::shared_ptr<Channel> channel);
  // Object keys keep the order in which they were set (records are sent in definition order);
  // a nlohmann::json argument converts implicitly.
  void resolve(nlohmann::ordered_json result) const;
  void reject(std::string error_text) const;

 private:
  std::shared_ptr<Channel> channel_;
};

// One command call, as the shell hands it to the handler on the main thread.
struct CommandCall {
  std::string name;     // the command name exactly as the page sent it
  nlohmann::json args;  // the page's argument object
  Reply reply;          // the call's reply channel
  App* app;             // managed state, windows, paths, events, async runtime
};

// Returns false only for a name it does not know; the shell then refuses the call itself.
using CommandHandler = std::function<bool(CommandCall&)>;

}  // namespace shell
