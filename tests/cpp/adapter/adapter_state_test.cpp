// The adapter state: a lock poisoned by a failed command keeps every later command out.
#include <gtest/gtest.h>

#include <stdexcept>

#include "link_test_support.h"

using adapter::Adapter;
using std::chrono::milliseconds;
using testing_fixtures::FakeElm327;

TEST(AdapterState, PoisonedLockAnswersBusyAndLeavesTheLinkAlone) {
  FakeElm327 fake;
  Adapter state;
  ASSERT_TRUE(adapter::adapter_open_blocking(state, "wifi", fake.tcp(), std::nullopt).ok());
  fake.control("clear");

  Adapter copy = state;  // the copy a command hands to its blocking work
  EXPECT_THROW(copy.with_link([](Adapter::Slot&) -> int { throw std::runtime_error("failed task"); }),
               std::runtime_error);

  EXPECT_EQ(adapter::adapter_send_blocking(state, "0100", milliseconds(500)).error(), "The adapter is busy.");
  EXPECT_EQ(adapter::adapter_open_blocking(state, "wifi", fake.tcp(), std::nullopt).error(),
            "The adapter is busy.");
  EXPECT_EQ(adapter::adapter_close_blocking(state).error(), "busy");
  EXPECT_TRUE(fake.wire().empty()) << "the link was neither used nor closed";
}

TEST(AdapterState, StartsWithNoLink) {
  Adapter state;
  EXPECT_EQ(adapter::adapter_send_blocking(state, "ATI", milliseconds(100)).error(),
            "Not connected to an adapter.");
  EXPECT_TRUE(adapter::adapter_close_blocking(state).ok());
}
