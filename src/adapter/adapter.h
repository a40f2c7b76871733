// The loader's managed adapter state: one lock around the optional open link.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "adapter/adapter_link.h"

namespace adapter {

// Copies share one state: each command hands its own copy to its blocking work.
class Adapter {
 public:
  using Slot = std::optional<AdapterLink>;

  Adapter() : state_(std::make_shared<State>()) {}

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
  };
  std::shared_ptr<State> state_;
};

}  // namespace adapter
