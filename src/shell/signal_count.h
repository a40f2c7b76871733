// Which closing signal means what: one ending sent more than once (a hang-up and its echo, a
// kill by name that reaches the relay and the loader, a Ctrl-C that a tool passes on while the
// terminal also sent it) starts one close; only a signal sent later, apart from the first, while
// that close runs ends the program at once.
#pragma once

#include <cstdint>
#include <optional>

namespace shell {

// Signals that arrive within this time of the one that started a close are the same ending.
constexpr std::int64_t SAME_ENDING_US = 1'000'000;

enum class SignalMeaning {
  StartsClose,  // close the windows as the user would
  SameEnding,   // part of an ending already taken: nothing more to do
  Insists,      // a separate signal while the close runs: end at once
};

class SignalCount {
 public:
  // A closing signal arrived at `at_us` (monotonic microseconds); `hang_up` for SIGHUP, which
  // never insists: its sender, a terminal that has gone, cannot have been asked anything.
  SignalMeaning take(bool hang_up, std::int64_t at_us);
  // The close was called off (a page kept its window): the next separate signal starts a close.
  void close_called_off() { closing_ = false; }

 private:
  std::optional<std::int64_t> started_at_;  // the signal that started the latest close
  bool closing_ = false;
};

}  // namespace shell
