// A queue of jobs that run one at a time, in the order they were posted, on one thread of the
// queue's own. Waiting jobs hold no thread: the queue's thread starts when work arrives and ends
// once it has been idle for a while.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace vex {

// Runs `job`; an exception from it is logged as `failure`, followed by ": " and its message when
// it has one, and goes no further.
void run_logging_failure(const std::function<void()>& job, std::string_view failure);

// Copies share one queue. Any thread may post; the jobs never overlap.
class JobQueue {
 public:
  JobQueue();

  // Queues `job` behind every job posted before it. A job that throws is logged and the next
  // one runs. Throws std::system_error when the queue's thread cannot start; the jobs that were
  // waiting are then dropped (their captured state is released).
  void post(std::function<void()> job);

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> jobs;
    bool serving = false;
  };
  static void serve(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace vex
