// Shared helpers of the adapter link tests: the names they use (`using namespace link_tests;`),
// timing, and the fake's transcript.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "adapter/commands.h"
#include "fake_elm327.h"

namespace link_tests {

using adapter::Adapter;
using adapter::adapter_open_blocking;
using adapter::adapter_send_blocking;
using std::chrono::milliseconds;
using testing_fixtures::FakeElm327;

using Clock = std::chrono::steady_clock;

// Runs `work` and stores how long it took.
template <class Work>
auto timed(milliseconds& took, Work&& work) {
  auto start = Clock::now();
  auto result = work();
  took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  return result;
}

// Every chunk of the fake's log, in order, joined: commands and answers as they crossed the wire.
inline std::string transcript(testing_fixtures::FakeElm327& fake) {
  std::string all;
  for (const auto& e : fake.wire()) {
    if (e[0] == "rx" || e[0] == "tx") all += testing_fixtures::FakeElm327::latin1(e[2]);
  }
  return all;
}

}  // namespace link_tests
