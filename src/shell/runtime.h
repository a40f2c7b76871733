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

// Workers for tasks and a separate pool for their blocking work, so a task that waits for
// blocking work never holds up the threads that do it.
class Runtime {
 public:
  Runtime();
  void spawn(std::function<void()> task) { workers_.post(std::move(task)); }
  void post_blocking(std::function<void()> job) { blocking_.post(std::move(job)); }

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

}  // namespace shell
