// Thread pools of the async runtime.
#include "shell/runtime.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "util/job_queue.h"
#include "util/log.h"

namespace shell {

namespace {
// How long an idle thread waits for a job; after that, a thread above the pool's keep count ends.
constexpr auto kIdleEnd = std::chrono::seconds(10);
}

// Max is at least 1 so a post can always start a thread, while keep may be 0.
ThreadPool::ThreadPool(std::size_t keep_threads, std::size_t max_threads) : state_(std::make_shared<State>()) {
  state_->keep = keep_threads;
  state_->max = std::max<std::size_t>(1, max_threads);
}

// State is shared with the detached threads, so it outlives the pool; closing wakes every waiting
// thread to end, and running jobs finish first.
ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
    state_->jobs.clear();
  }
  state_->ready.notify_all();
}

void ThreadPool::post(std::function<void()> job) {
  bool start = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    // A thread starts only when queued jobs outnumber idle threads: with idle 1, jobs 2, threads 3
    // and max 4, a fourth starts.
    if (state_->idle < state_->jobs.size() && state_->threads < state_->max) {
      ++state_->threads;
      start = true;
    }
  }
  if (start) {
    try {
      std::thread(serve, state_).detach();
    } catch (const std::system_error& e) {
      // The count is put back when the thread could not start; the job stays queued.
      std::lock_guard lock(state_->mutex);
      --state_->threads;
      vex::log_line(std::string("[shell] cannot start a runtime thread: ") + e.what());
    }
  }
  state_->ready.notify_one();
}

void ThreadPool::serve(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    ++state->idle;
    // False only when the wait timed out with no job and no close.
    bool woken = state->ready.wait_for(lock, kIdleEnd, [&] { return state->closing || !state->jobs.empty(); });
    --state->idle;
    if (state->closing) {
      --state->threads;
      return;
    }
    if (!woken) {
      // Threads above keep end after an idle wait; the rest wait again.
      if (state->threads > state->keep) {
        --state->threads;
        return;
      }
      continue;
    }
    auto job = std::move(state->jobs.front());
    state->jobs.pop_front();
    lock.unlock();
    vex::run_logging_failure(job, "[shell] a runtime task failed");
    job = nullptr;  // captured state (a call's reply among it) is released outside the lock
    lock.lock();
  }
}

std::size_t Runtime::default_workers() { return std::max(2u, std::thread::hardware_concurrency()); }

// Digits only: "12" gives 12; "300" passes 256 at its third digit and "0", "1x" or "" give the
// fallback.
std::size_t Runtime::workers_from(const char* value, std::size_t fallback) {
  if (value == nullptr || *value == '\0') return fallback;
  std::size_t workers = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return fallback;
    workers = workers * 10 + static_cast<std::size_t>(*c - '0');
    if (workers > 256) return fallback;
  }
  return workers == 0 ? fallback : workers;
}

// Tasks get a fixed pool (keep equals max, so none end idle); blocking work grows up to 64 threads
// and shrinks to none.
Runtime::Runtime(std::size_t workers) : workers_(workers, workers), blocking_(0, 64) {}

}  // namespace shell
