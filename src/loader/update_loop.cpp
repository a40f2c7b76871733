// The update thread's loop and its log lines.
#include "loader/update_loop.h"

#include <chrono>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "loader/update_check.h"
#include "util/log.h"

namespace loader {

void update_loop(shell::App& app) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    try {
      const auto result = check_for_update(app);
      if (!result) {
        vex::log_line("[loader] update check: " + result.error());
      } else if (result.value()) {
        vex::log_line("[loader] update " + *result.value() + " downloaded and verified");
      }
    } catch (const std::exception& e) {
      // An exception here would end the process; the next turn tries again.
      vex::log_line(std::string("[loader] update check: ") + e.what());
    }
    std::this_thread::sleep_for(std::chrono::seconds(14400));
  }
}

vex::Outcome<vex::Unit> start_update_thread(shell::App& app) {
  try {
    std::thread([&app] { update_loop(app); }).detach();
  } catch (const std::system_error& e) {
    return vex::fail(std::string("cannot start the update thread: ") + e.what());
  }
  return vex::Unit{};
}

}  // namespace loader
