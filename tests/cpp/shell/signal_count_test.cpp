// The closing signals' count: one ending sent more than once starts one close; a separate later
// signal while it runs ends the program; a called-off close starts the count afresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/signal_count.h"

namespace {

using shell::SignalMeaning;
constexpr SignalMeaning START = SignalMeaning::StartsClose;
constexpr SignalMeaning SAME = SignalMeaning::SameEnding;
constexpr SignalMeaning INSIST = SignalMeaning::Insists;

// One step: a signal at `ms` (a hang-up or another), or, with `called_off`, the close called off.
struct Step {
  int ms;
  bool hang_up = false;
  bool called_off = false;
  SignalMeaning meaning = START;
};
constexpr Step hup(int ms, SignalMeaning meaning) { return {ms, true, false, meaning}; }
constexpr Step sig(int ms, SignalMeaning meaning) { return {ms, false, false, meaning}; }
constexpr Step called_off(int ms) { return {ms, false, true}; }

TEST(SignalCount, TellsOneEndingFromASecondSignal) {
  const std::vector<std::pair<std::string, std::vector<Step>>> cases = {
      {"one signal", {sig(0, START)}},
      {"a closed terminal: the shell's hang-up, then the kernel's", {hup(0, START), hup(3, SAME)}},
      {"a hang-up long after the first still is no insisting", {hup(0, START), hup(5000, SAME)}},
      {"a kill by name: the loader's own and the relay's copy", {sig(0, START), sig(1, SAME)}},
      {"a copy just inside the window", {sig(0, START), sig(999, SAME)}},
      {"a second Ctrl-C a moment later", {sig(0, START), sig(1000, INSIST)}},
      {"a Ctrl-C after a hang-up", {hup(0, START), sig(2000, INSIST)}},
      {"three copies, then the user", {sig(0, START), sig(1, SAME), hup(2, SAME), sig(1500, INSIST)}},
      {"a called-off close, then one Ctrl-C", {sig(0, START), called_off(800), sig(5000, START), sig(5001, SAME)}},
      {"a called-off close and the echo of its signal", {hup(0, START), called_off(1), hup(2, SAME)}},
      {"called off twice", {sig(0, START), called_off(10), sig(2000, START), called_off(2010), sig(4000, START)}},
      {"after a called-off close, a second separate signal insists",
       {sig(0, START), called_off(10), sig(2000, START), sig(3500, INSIST)}},
  };
  for (const auto& [name, steps] : cases) {
    shell::SignalCount count;
    for (const Step& step : steps) {
      if (step.called_off) {
        count.close_called_off();
        continue;
      }
      EXPECT_EQ(count.take(step.hang_up, step.ms * std::int64_t{1000}), step.meaning) << name << ", at " << step.ms;
    }
  }
}

}  // namespace
