// Names outside the command table are not handled: nothing answers them, so the shell refuses.
#include "loader/dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/reply_channel.h"

namespace {

TEST(DispatchTest, NamesThatOnlyLookLikeCommandsAreUnknown) {
  const std::string names[] = {
      "App_log",       "APP_LOG",        "app_log ",        " app_log",     "app_lo",
      "app_logs",      "app-log",        "Open_url",        "save_text\n",  "bundle_Info",
      "bundle_info2",  "",               "adapter_closed",  "a_very_long_command_name",
      std::string("app_log\0", 8),       std::string("open\0url", 8),
  };
  for (const std::string& name : names) {
    std::vector<std::string> answers;
    {
      auto channel = std::make_shared<shell::Reply::Channel>(
          [&](shell::Answer answer) { answers.push_back(answer.body); }, "unanswered");
      // No application: a handler that ran would have nothing to work with.
      shell::CommandCall call{name, nlohmann::json::object(), shell::Reply(channel), nullptr};
      channel.reset();
      EXPECT_FALSE(loader::dispatch_command(call)) << "\"" << name << "\"";
    }
    EXPECT_EQ(answers, std::vector<std::string>{"unanswered"}) << "\"" << name << "\"";
  }
}

}  // namespace
