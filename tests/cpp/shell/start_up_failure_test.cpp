// Start-up failures that throw end like every failed start-up: exit code 101 after their
// "[shell] setup failed: ..." line on standard error, never an abort. The run path is the real
// shell's, each case in a child process (the test runs on a display of its own).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "loader/config.h"
#include "loader/update_loop.h"
#include "shell/app.h"

namespace {

// Runs the shell with `hook` as its setup hook and ends the process with run()'s exit code,
// as the loader's entry does.
[[noreturn]] void run_with_setup(shell::SetupHook hook) {
  shell::Builder builder;
  builder.setup(std::move(hook));
  auto app = builder.build(loader::build_generated_context());
  if (!app) {
    std::fprintf(stderr, "not built: %s\n", app.error().c_str());
    std::_Exit(2);
  }
  const int code = app.value()->run();
  std::fflush(nullptr);
  std::_Exit(code);
}

// The loader's update thread started while the address space has no room for a thread's
// stack; the limit is lifted again before anything else runs.
vex::Outcome<vex::Unit> start_update_thread_without_room(shell::App& app) {
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  statm >> pages;
  rlimit old{};
  ::getrlimit(RLIMIT_AS, &old);
  rlimit tight = old;
  tight.rlim_cur = pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE)) + (1 << 20);
  ::setrlimit(RLIMIT_AS, &tight);
  auto started = loader::start_update_thread(app);
  ::setrlimit(RLIMIT_AS, &old);
  return started;
}

TEST(StartUpFailure, EachThrowingSetupEndsWith101AndItsLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    shell::SetupHook hook;
    const char* line;  // a regular expression of what standard error holds
  };
  const Case cases[] = {
      {"the update thread cannot start", start_update_thread_without_room,
       "\\[shell\\] setup failed: cannot start the update thread: Resource temporarily unavailable"},
      {"a thread that cannot start, thrown",
       [](shell::App&) -> vex::Outcome<vex::Unit> {
         throw std::system_error(EAGAIN, std::generic_category());
       },
       "\\[shell\\] setup failed: Resource temporarily unavailable"},
      {"an exception of the setup hook",
       [](shell::App&) -> vex::Outcome<vex::Unit> { throw std::runtime_error("no window today"); },
       "\\[shell\\] setup failed: no window today"},
      {"something that is no exception class",
       [](shell::App&) -> vex::Outcome<vex::Unit> { throw 42; },
       "\\[shell\\] setup failed: unknown exception"},
      {"an error returned (as before)",
       [](shell::App&) -> vex::Outcome<vex::Unit> { return vex::fail("returned"); },
       "\\[shell\\] setup failed: returned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(run_with_setup(c.hook), testing::ExitedWithCode(101), c.line);
  }
}

TEST(StartUpFailure, AConfigurationThatThrowsIsNoConfiguration) {
  testing::internal::CaptureStderr();
  const auto config = shell::build_config([]() -> shell::Config { throw std::bad_alloc(); });
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(config);
  EXPECT_EQ(written, "[shell] setup failed: the configuration could not be built: std::bad_alloc\n");

  const auto built = shell::build_config(loader::build_generated_context);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->identifier, loader::build_generated_context().identifier);
}

}  // namespace
