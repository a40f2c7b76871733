// The async runtime: a fixed pool of worker threads for tasks and a growing pool for blocking work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace shell {

// A queue of jobs served by threads that are started on demand, up to `max_threads`.
// Threads are detached and live for the process; idle threads above `keep_threads` end after
// a short wait so a burst of blocking work does not leave them behind.
class ThreadPool {
 public:
  ThreadPool(std::size_t keep_threads, std::size_t max_threads);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> job);

 private:
  void serve();

  const std::size_t keep_;
  const std::size_t max_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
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
