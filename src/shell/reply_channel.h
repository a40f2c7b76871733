// The channel behind shell::Reply: answers one call exactly once, from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "shell/command.h"

namespace shell {

// A call's answer: the result as JSON text, or the error text.
struct Answer {
  bool ok = false;
  std::string body;
};

struct Reply::Channel {
  using Deliver = std::function<void(Answer)>;

  // `deliver` is called at most once, on the answering thread; it hands the answer to the
  // main thread. `unanswered_text` rejects the call when the last Reply is dropped unanswered.
  Channel(Deliver deliver, std::string unanswered_text);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Delivers `answer` if the call has not been answered yet; true when it was delivered.
  bool answer(Answer answer);

 private:
  std::atomic<bool> answered_{false};
  Deliver deliver_;
  std::string unanswered_text_;
};

}  // namespace shell
