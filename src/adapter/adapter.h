// The loader's managed adapter state: one lock around the optional open link, and the queue that
// runs the adapter commands' work one after another.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "adapter/adapter_link.h"
#include "util/job_queue.h"

namespace adapter {

// Copies share one state: each command hands its own copy to its blocking work.
class Adapter {
 public:
  using Slot = std::optional<AdapterLink>;

  Adapter() : state_(std::make_shared<State>()) {}

  // Runs `job` after every job posted before it, on the link's own thread: commands waiting for
  // the link hold no thread each, and the link's work never takes a thread from other commands.
  // See vex::JobQueue::post.
  void post(std::function<void()> job) { state_->queue.post(std::move(job)); }

  // Runs `work(slot)` holding the adapter lock. If `work` throws (an exhausted allocator in the
  // middle of an exchange, say), the link is dropped before the exception goes on to the
  // caller: the slot is then empty and the lock as usable as before, so the next command
  // learns that no adapter is connected instead of finding the lock unusable for good.
  template <class Work>
  auto with_link(Work&& work) -> std::invoke_result_t<Work, Slot&> {
    std::lock_guard guard(state_->lock);
    try {
      return work(state_->slot);
    } catch (...) {
      state_->slot.reset();
      throw;
    }
  }

 private:
  struct State {
    std::mutex lock;
    Slot slot;
    vex::JobQueue queue;
  };
  std::shared_ptr<State> state_;
};

}  // namespace adapter
