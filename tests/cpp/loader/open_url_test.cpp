// Which links open, that the link reaches the launcher unchanged as one argument, and the
// error form when the desktop has no handler. No real browser is ever started: the desktop
// here is a temporary one whose only handler records its arguments.
#include "loader/commands/open_url.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(OpenUrlTest, HttpsAnywhereHttpOnlyToLoopbackNoWhiteSpaceOrControls) {
  const char* ok = nullptr;
  const char* refused = loader::LINK_REFUSED;
  const char* invalid = loader::LINK_NOT_VALID;
  const std::pair<std::string, const char*> cases[] = {
      {"https://example.com", ok},
      {"https://", ok},
      {"https://example.com/caf\xC3\xA9?q=%20", ok},
      {"http://localhost", ok},
      {"http://localhost/", ok},
      {"http://localhost:8080/path?q=1", ok},
      {"http://localhost?x", ok},
      {"http://localhost#top", ok},
      {"http://127.0.0.1", ok},
      {"http://127.0.0.1:3000/report", ok},
      {"http://localhost\\evil", ok},  // a browser reads the backslash as "/": still localhost
      // Plain http to anything that only begins like loopback.
      {"http://localhost.example.org/", refused},
      {"http://localhostevil.example/x", refused},
      {"http://localhost@example.org/", refused},
      {"http://localhost:80@example.org/", refused},
      {"http://127.0.0.1.nip.io/", refused},
      {"http://127.0.0.10/", refused},
      {"http://localhost:8o/", refused},
      {"http://user@localhost/", refused},
      {"http://example.com", refused},
      {"http://LOCALHOST/", refused},
      {"HTTPS://example.com", refused},
      {"Https://example.com", refused},
      {"ftp://example.com", refused},
      {"file:///etc/passwd", refused},
      {"javascript:alert(1)", refused},
      {"https:/example.com", refused},
      {"", refused},
      // White space and control characters anywhere.
      {" https://example.com", invalid},
      {"https://example.com/a b", invalid},
      {"https://example.com/\t", invalid},
      {"https://example.com/\n", invalid},
      {"http://localhost/\r\nx", invalid},
      {std::string("https://example.com/\0x", 21), invalid},
      {"https://example.com/\x7f", invalid},
      {"https://example.com/\xC2\x85", invalid},  // C1 next line
      {"https://example.com/\xC2\xA0", invalid},  // no-break space
      {"https://example.com/\xE2\x80\xA8", invalid},  // line separator
      {"https://example.com/\xFF", invalid},  // not UTF-8
  };
  for (const auto& [url, refusal] : cases) {
    const char* got = loader::link_refusal(url);
    EXPECT_EQ(got ? std::string(got) : "", refusal ? std::string(refusal) : "") << url;
  }
}

TEST(OpenUrlTest, HandsTheLinkUnchangedAndReportsTheLauncherError) {
  std::vector<std::string> launched;
  auto recorder = [&](const std::string& url) -> vex::Outcome<vex::Unit> {
    launched.push_back(url);
    return vex::Unit{};
  };
  const std::string odd = "https://example.com/a'$(touch${IFS}x)\";|&`id`";
  EXPECT_TRUE(loader::open_url(odd, recorder).ok());
  EXPECT_EQ(launched, std::vector<std::string>{odd});

  auto refused = loader::open_url("http://example.com", recorder);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Only secure links can be opened.");
  EXPECT_EQ(launched.size(), 1u);  // nothing started for a refused link

  auto failing = [](const std::string&) -> vex::Outcome<vex::Unit> {
    return vex::fail("No such handler");
  };
  auto failed = loader::open_url("https://example.com", failing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Couldn't open the browser: No such handler");
}

// A desktop of its own: XDG folders in a temporary home with one handler, for https only,
// that writes its argument count and arguments to a file. No system folder is searched, so
// http links have no handler at all.
class DesktopLauncherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new fs::path(fs::temp_directory_path() /
                         ("vexmora-open-url-" + std::to_string(::getpid())));
    fs::create_directories(*home_ / "data/applications");
    fs::create_directories(*home_ / "config");
    fs::path script = *home_ / "record-link";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.out.tmp\"\n"
                             "mv \"$0.out.tmp\" \"$0.out\"\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(*home_ / "data/applications/vexmora-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/https;\n";
    std::ofstream(*home_ / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=vexmora-test-browser.desktop\n";
    setenv("HOME", home_->c_str(), 1);
    setenv("XDG_DATA_HOME", (*home_ / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (*home_ / "none").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (*home_ / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (*home_ / "none").c_str(), 1);
    unsetenv("GTK_USE_PORTAL");
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);  // no bus autolaunched for the launch
  }
  static void TearDownTestSuite() {
    fs::remove_all(*home_);
    delete home_;
  }
  static fs::path* home_;
};
fs::path* DesktopLauncherTest::home_ = nullptr;

TEST_F(DesktopLauncherTest, StartsTheHandlerWithTheLinkAsOneArgument) {
  const fs::path pwned = *home_ / "pwned";
  const std::string link = "https://example.com/a'$(touch " + pwned.string() + ")\";x";
  ASSERT_TRUE(loader::launch_default_for_uri(link).ok());
  fs::path out = *home_ / "record-link.out";
  for (int i = 0; i < 100 && !fs::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::stringstream recorded;
  recorded << std::ifstream(out).rdbuf();
  EXPECT_EQ(recorded.str(), "1\n" + link + "\n");
  EXPECT_FALSE(fs::exists(pwned));
}

TEST_F(DesktopLauncherTest, NoHandlerGivesTheBrowserErrorWithTheLauncherText) {
  auto opened = loader::open_url("http://localhost:9/", loader::launch_default_for_uri);
  ASSERT_FALSE(opened.ok());
  EXPECT_TRUE(opened.error().starts_with("Couldn't open the browser: ")) << opened.error();
  EXPECT_GT(opened.error().size(), std::string("Couldn't open the browser: ").size());
}

}  // namespace
