// Thread pools of the async runtime.
#include "shell/runtime.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "util/log.h"

namespace shell {

namespace {
constexpr auto kIdleEnd = std::chrono::seconds(10);
}

ThreadPool::ThreadPool(std::size_t keep_threads, std::size_t max_threads)
    : keep_(keep_threads), max_(std::max<std::size_t>(1, max_threads)) {}

void ThreadPool::post(std::function<void()> job) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size() && threads_ < max_) {
      ++threads_;
      start = true;
    }
  }
  if (start) {
    try {
      std::thread([this] { serve(); }).detach();
    } catch (const std::system_error& e) {
      std::lock_guard lock(mutex_);
      --threads_;
      vex::log_line(std::string("[shell] cannot start a runtime thread: ") + e.what());
    }
  }
  ready_.notify_one();
}

void ThreadPool::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    bool woken = ready_.wait_for(lock, kIdleEnd, [this] { return !jobs_.empty(); });
    --idle_;
    if (!woken) {
      if (threads_ > keep_) {
        --threads_;
        return;
      }
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (const std::exception& e) {
      vex::log_line(std::string("[shell] a runtime task failed: ") + e.what());
    } catch (...) {
      vex::log_line("[shell] a runtime task failed");
    }
    job = nullptr;  // captured state (a call's reply among it) is released outside the lock
    lock.lock();
  }
}

Runtime::Runtime()
    : workers_(std::max(2u, std::thread::hardware_concurrency()),
               std::max(2u, std::thread::hardware_concurrency())),
      blocking_(0, 64) {}

}  // namespace shell
