// The async runtime: every job runs, tasks waiting on blocking work never starve it, and a
// failing job does not take a thread down with it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "shell/runtime.h"

namespace {

using namespace std::chrono_literals;

TEST(ThreadPool, RunsEveryJobPostedFromManyThreads) {
  shell::ThreadPool pool(2, 4);
  std::atomic<int> done{0};
  std::promise<void> all;
  constexpr int kJobs = 2000;
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < kJobs / 4; ++i) {
        pool.post([&] {
          if (++done == kJobs) all.set_value();
        });
      }
    });
  }
  for (auto& t : posters) t.join();
  ASSERT_EQ(all.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(done.load(), kJobs);
}

TEST(ThreadPool, AFailingJobLeavesThePoolWorking) {
  shell::ThreadPool pool(1, 1);
  pool.post([] { throw std::runtime_error("job failed"); });
  std::promise<void> ran;
  pool.post([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
}

TEST(Runtime, WorkerCountSetting) {
  const struct {
    const char* value;
    std::size_t workers;
  } cases[] = {
      {nullptr, 7}, {"", 7}, {"2", 2}, {"1", 1}, {"256", 256}, {"257", 7},
      {"0", 7},     {"-2", 7}, {"2x", 7}, {" 2", 7}, {"99999999999999999999999", 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::Runtime::workers_from(c.value, 7), c.workers) << (c.value ? c.value : "(unset)");
  }
  EXPECT_EQ(shell::Runtime::default_workers(), std::max(2u, std::thread::hardware_concurrency()));
}

TEST(Runtime, TasksWaitingOnBlockingWorkDoNotStarveIt) {
  // As many tasks as workers, each waiting for blocking work that waits for all the others:
  // only a separate blocking pool that grows to one thread per waiting task lets them finish.
  shell::Runtime runtime;
  const int kTasks = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  std::atomic<int> arrived{0};
  std::atomic<int> finished{0};
  std::promise<void> all;
  for (int i = 0; i < kTasks; ++i) {
    runtime.spawn([&] {
      std::promise<void> blocking_done;
      runtime.post_blocking([&] {
        ++arrived;
        auto until = std::chrono::steady_clock::now() + 10s;
        while (arrived.load() < kTasks && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
        blocking_done.set_value();
      });
      blocking_done.get_future().wait();
      if (++finished == kTasks) all.set_value();
    });
  }
  ASSERT_EQ(all.get_future().wait_for(20s), std::future_status::ready);
  EXPECT_EQ(arrived.load(), kTasks);
}

}  // namespace
