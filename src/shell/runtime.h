// The async runtime: a fixed pool of worker threads for tasks and a growing pool for blocking work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace shell {

// A queue of jobs served by threads that are started on demand, up to `max_threads`.
// Threads are detached; idle threads above `keep_threads` end after a short wait so a burst of
// blocking work does not leave them behind. Destroying the pool lets its threads end after
// their current job; jobs not yet started are dropped.
class ThreadPool {
 public:
  ThreadPool(std::size_t keep_threads, std::size_t max_threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> job);

 private:
  struct State {
    std::size_t keep;
    std::size_t max;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> jobs;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool closing = false;
  };
  static void serve(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

// Test builds read the number of task workers from this variable (a whole number from 1 to 256),
// so a test can run the runtime at its smallest size on any machine.
inline constexpr const char* RUNTIME_WORKERS_ENV = "VEXMORA_RUNTIME_WORKERS";

// Workers for tasks and a separate pool for their blocking work, so a task that waits for
// blocking work never holds up the threads that do it.
class Runtime {
 public:
  // max(2, the number of CPUs).
  static std::size_t default_workers();
  // The number of workers that `value` (RUNTIME_WORKERS_ENV's text) names; `fallback` when it
  // names none.
  static std::size_t workers_from(const char* value, std::size_t fallback);

  explicit Runtime(std::size_t workers = default_workers());
  void spawn(std::function<void()> task) { workers_.post(std::move(task)); }
  void post_blocking(std::function<void()> job) { blocking_.post(std::move(job)); }

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

}  // namespace shell
