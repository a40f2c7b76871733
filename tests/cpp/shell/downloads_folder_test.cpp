// Finding the Downloads folder: the user-dirs.dirs line forms, the fall-backs to ~/Downloads and
// the home folder (also when the file cannot be read), and the environment's HOME and XDG_CONFIG_HOME.
#include "shell/downloads_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vexmora-downloads-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    fs::create_directories(home_ / ".config");
  }
  void TearDown() override { fs::remove_all(home_); }

  void write_user_dirs(const std::string& text, const fs::path& config = {}) {
    std::ofstream(config.empty() ? home_ / ".config" / "user-dirs.dirs" : config / "user-dirs.dirs") << text;
  }
  std::optional<fs::path> downloads() const { return shell::downloads_folder_in(home_, home_ / ".config"); }

  fs::path home_;
};

TEST(UserDirsEntry, ReadsTheFileFormsOfAValue) {
  const fs::path home = "/home/ann";
  const std::pair<std::string, std::optional<fs::path>> cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/ann/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/T\xC3\xA9l\xC3\xA9" "chargements\"", "/home/ann/T\xC3\xA9l\xC3\xA9" "chargements"},
      // backslash quotes as in the shell's double quotes: $ ` " and itself, nothing else
      {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\"/\"", "/home/ann/My \"Files\""},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\\\\b \\$c \\`d\\` \\e\"", "/home/ann/a\\b $c `d` \\e"},
      {"  XDG_DOWNLOAD_DIR = \"/srv/drop//\"  # shared", "/srv/drop"},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"", "/home/ann"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"", "/home/ann"},
      {"XDG_DOWNLOAD_DIR=\"$HOME//x\"", "/home/ann/x"},
      {"XDG_DOWNLOAD_DIR=\"/\"", "/"},
      // the last line that sets it wins; other names and comments are not it
      {"XDG_DOWNLOAD_DIR=\"$HOME/one\"\nXDG_DOWNLOAD_DIR=\"$HOME/two\"\n", "/home/ann/two"},
      {"# XDG_DOWNLOAD_DIR=\"$HOME/c\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOADS_DIR=\"/x\"",
       std::nullopt},
      // forms that are ignored
      {"XDG_DOWNLOAD_DIR=$HOME/Downloads", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"Downloads\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOMEx/Downloads\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads", std::nullopt},
      {"xdg_download_dir=\"/x\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, folder] : cases) {
    EXPECT_EQ(shell::user_dirs_entry(text, "DOWNLOAD", home), folder) << text;
  }
}

TEST_F(TempHome, WithoutAUserDirsFileItIsDownloadsWhenPresentElseHome) {
  EXPECT_EQ(downloads(), home_);

  std::ofstream(home_ / "Downloads") << "a file, not a folder";
  EXPECT_EQ(downloads(), home_);
  fs::remove(home_ / "Downloads");

  fs::create_directory(home_ / "Downloads");
  EXPECT_EQ(downloads(), home_ / "Downloads");
}

TEST_F(TempHome, TheFileNamesTheFolderEvenWhenItIsMissing) {
  fs::create_directory(home_ / "Downloads");
  write_user_dirs("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n");
  EXPECT_EQ(downloads(), home_ / "Incoming");
  EXPECT_FALSE(fs::exists(home_ / "Incoming"));

  // a file that does not set it falls back as if there were none
  write_user_dirs("XDG_MUSIC_DIR=\"$HOME/Music\"\n");
  EXPECT_EQ(downloads(), home_ / "Downloads");
}

// A user-dirs file that opens but fails on read (a folder: EISDIR; a file whose read gives EIO)
// counts as missing: ~/Downloads when it is a folder, else the home folder.
TEST_F(TempHome, AUserDirsFileThatCannotBeReadFallsBack) {
  const fs::path file = home_ / ".config" / "user-dirs.dirs";
  const std::pair<const char*, void (*)(const fs::path&)> kinds[] = {
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a link to a file that fails on read", [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); }},
  };
  for (const auto& [kind, make] : kinds) {
    fs::remove_all(file);
    fs::remove_all(home_ / "Downloads");
    make(file);
    EXPECT_EQ(downloads(), home_) << kind;
    fs::create_directory(home_ / "Downloads");
    EXPECT_EQ(downloads(), home_ / "Downloads") << kind;
  }
}

TEST_F(TempHome, NoHomeFolderGivesNoDownloadsFolder) {
  EXPECT_EQ(shell::downloads_folder_in(std::nullopt, home_ / ".config"), std::nullopt);
}

// Sets an environment variable for one test and puts the old value back.
class EnvSetting {
 public:
  EnvSetting(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvSetting() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(TempHome, TheEnvironmentGivesHomeAndConfigFolder) {
  fs::create_directories(home_ / "conf");
  write_user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/FromDotConfig\"\n");
  write_user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/FromXdgConfigHome\"\n", home_ / "conf");
  EnvSetting home("HOME", home_.c_str());
  {
    EnvSetting config("XDG_CONFIG_HOME", (home_ / "conf").c_str());
    EXPECT_EQ(shell::find_downloads_folder(), home_ / "FromXdgConfigHome");
  }
  for (const char* ignored : {static_cast<const char*>(nullptr), "", "conf"}) {
    EnvSetting config("XDG_CONFIG_HOME", ignored);
    EXPECT_EQ(shell::find_downloads_folder(), home_ / "FromDotConfig") << (ignored ? ignored : "unset");
  }
}

TEST(UserHomeFolder, ARelativeOrMissingHomeFallsBackToTheUserDatabase) {
  EnvSetting unset("HOME", nullptr);
  auto from_database = shell::user_home_folder();
  ASSERT_TRUE(from_database.has_value());  // the test's user has an entry with a home folder
  EXPECT_TRUE(from_database->is_absolute());
  EnvSetting relative("HOME", "relative/home");
  EXPECT_EQ(shell::user_home_folder(), from_database);
}

}  // namespace
