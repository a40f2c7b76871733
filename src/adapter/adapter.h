// The loader's managed adapter state: one lock around the optional open link, and its poison.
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

  // Runs `work(slot)` holding the adapter lock. Gives nothing when the lock is poisoned.
  // If `work` throws, the lock is poisoned for the rest of the process (the link in the slot is
  // then neither used nor closed) and the exception goes on to the caller.
  template <class Work>
  auto with_link(Work&& work) -> std::optional<std::invoke_result_t<Work, Slot&>> {
    std::lock_guard guard(state_->lock);
    if (state_->poisoned) return std::nullopt;
    try {
      return work(state_->slot);
    } catch (...) {
      state_->poisoned = true;
      throw;
    }
  }

 private:
  struct State {
    std::mutex lock;
    Slot slot;
    bool poisoned = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace adapter
