// The adapter state: a command whose work fails abnormally drops the link and leaves the lock
// usable, so the page learns that the adapter is gone and can open it again.
#include <gtest/gtest.h>

#include <new>
#include <thread>

#include "link_test_support.h"

using adapter::Adapter;
using std::chrono::milliseconds;
using testing_fixtures::FakeElm327;

TEST(AdapterState, AFailedCommandDropsTheLinkAndLeavesTheLockUsable) {
  FakeElm327 fake;
  Adapter state;
  ASSERT_TRUE(adapter::adapter_open_blocking(state, "wifi", fake.tcp(), std::nullopt).ok());

  Adapter copy = state;  // the copy a command hands to its blocking work
  EXPECT_THROW(copy.with_link([](Adapter::Slot& slot) -> int {
    EXPECT_TRUE(slot.has_value());
    throw std::bad_alloc();
  }),
               std::bad_alloc);

  // The socket was closed: the fake sees the connection end.
  bool hung_up = false;
  for (int i = 0; i < 100 && !hung_up; ++i) {
    for (const auto& e : fake.wire()) hung_up = hung_up || e[0] == "hup";
    if (!hung_up) std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_TRUE(hung_up) << "the link was not closed";

  EXPECT_EQ(adapter::adapter_send_blocking(state, "0100", milliseconds(500)).error(), "Not connected to an adapter.");
  auto reopened = adapter::adapter_open_blocking(state, "wifi", fake.tcp(), std::nullopt);
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  EXPECT_EQ(adapter::adapter_send_blocking(state, "0100", milliseconds(500)).value(), "0100\r41 00 BE 3F A8 13\r\r>");
  EXPECT_TRUE(adapter::adapter_close_blocking(state).ok());
}

TEST(AdapterState, StartsWithNoLink) {
  Adapter state;
  EXPECT_EQ(adapter::adapter_send_blocking(state, "ATI", milliseconds(100)).error(),
            "Not connected to an adapter.");
  EXPECT_TRUE(adapter::adapter_close_blocking(state).ok());
}
