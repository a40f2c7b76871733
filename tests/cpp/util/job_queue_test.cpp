// The job queue: jobs run one at a time in the order posted, a failing job does not stop the
// queue, and jobs waiting their turn hold no thread.
#include "util/job_queue.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::size_t thread_count() {
  std::size_t n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

TEST(JobQueue, RunsJobsOneAtATimeInTheOrderPosted) {
  vex::JobQueue queue;
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::promise<void> all;
  constexpr int kJobs = 500;
  for (int i = 0; i < kJobs; ++i) {
    queue.post([&, i] {
      if (++running > 1) overlapped = true;
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      if (i % 50 == 0) std::this_thread::sleep_for(1ms);
      --running;
      if (i == kJobs - 1) all.set_value();
    });
  }
  ASSERT_EQ(all.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(overlapped);
  std::vector<int> expected(kJobs);
  for (int i = 0; i < kJobs; ++i) expected[i] = i;
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, expected);
}

TEST(JobQueue, AFailingJobLeavesTheQueueWorking) {
  vex::JobQueue queue;
  queue.post([] { throw std::runtime_error("job failed"); });
  std::promise<void> ran;
  queue.post([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
}

// Two hundred jobs queued behind one that blocks add one thread to the process, not one each;
// copies of the queue share it.
TEST(JobQueue, WaitingJobsHoldNoThread) {
  vex::JobQueue queue;
  const std::size_t before = thread_count();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> done{0};
  queue.post([released] { released.wait(); });
  vex::JobQueue copy = queue;
  for (int i = 0; i < 200; ++i) copy.post([&] { ++done; });
  std::this_thread::sleep_for(50ms);
  EXPECT_LE(thread_count(), before + 1);
  EXPECT_EQ(done.load(), 0);
  release.set_value();
  for (int i = 0; i < 500 && done.load() < 200; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(done.load(), 200);
}

}  // namespace
