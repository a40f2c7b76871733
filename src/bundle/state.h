// The loader's managed bundle state: the running bundle and the pending (downloaded) version.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "bundle/store.h"

namespace bundle {

struct RunningBundle {
  std::string version;
  std::optional<StoredBundle> stored;  // absent while the built-in bundle runs
};

// Two locks, taken one at a time and never one inside the other: copy what is needed under
// one, release it, then take the other.
struct BundleState {
  std::filesystem::path bundles_dir;  // never changes

  std::mutex running_mutex;
  RunningBundle running;

  std::mutex pending_mutex;
  std::optional<std::string> pending;

  RunningBundle running_copy() {
    std::lock_guard lock(running_mutex);
    return running;
  }
  void set_running(RunningBundle value) {
    std::lock_guard lock(running_mutex);
    running = std::move(value);
  }
  std::optional<std::string> pending_copy() {
    std::lock_guard lock(pending_mutex);
    return pending;
  }
  void set_pending(std::optional<std::string> value) {
    std::lock_guard lock(pending_mutex);
    pending = std::move(value);
  }
};

}  // namespace bundle
