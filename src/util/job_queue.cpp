// A queue of jobs served in order by one thread that lives while there is work.
#include "util/job_queue.h"

#include <chrono>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "util/log.h"

namespace vex {

namespace {
// How long the thread waits for more work before it ends: a page that sends one adapter command
// after another keeps the same thread.
constexpr auto kIdleEnd = std::chrono::seconds(5);
}  // namespace

void run_logging_failure(const std::function<void()>& job, std::string_view failure) {
  try {
    job();
  } catch (const std::exception& e) {
    log_line(std::string(failure) + ": " + e.what());
  } catch (...) {
    log_line(failure);
  }
}

JobQueue::JobQueue() : state_(std::make_shared<State>()) {}

void JobQueue::post(std::function<void()> job) {
  std::unique_lock lock(state_->mutex);
  state_->jobs.push_back(std::move(job));
  if (state_->serving) {
    lock.unlock();
    state_->ready.notify_one();
    return;
  }
  state_->serving = true;
  lock.unlock();
  try {
    std::thread(serve, state_).detach();
  } catch (const std::system_error&) {
    std::deque<std::function<void()>> dropped;
    lock.lock();
    state_->serving = false;
    dropped.swap(state_->jobs);
    lock.unlock();
    throw;
  }
}

void JobQueue::serve(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (!state->ready.wait_for(lock, kIdleEnd, [&] { return !state->jobs.empty(); })) {
      state->serving = false;
      return;
    }
    auto job = std::move(state->jobs.front());
    state->jobs.pop_front();
    lock.unlock();
    run_logging_failure(job, "[shell] a queued job failed");
    job = nullptr;  // captured state (a call's reply among it) is released outside the lock
    lock.lock();
  }
}

}  // namespace vex
