// The save name rule, the numbered candidates, and writing into a Downloads folder: exclusive
// creation (folders and dangling links count as taken, concurrent saves never share a file),
// byte-exact contents, error texts, and no partial file after a failed write.
#include "loader/commands/save_text.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(SaveNameTest, FollowsTheNameRuleExactly) {
  const std::string long_stem(115, 'a');
  const std::pair<std::string, bool> cases[] = {
      {"log.csv", true},
      {"vexmora-report_2024 06 01.txt", true},
      {"settings.json", true},
      {".csv", true},
      {".txt", true},
      {".json", true},
      {"a.b.csv", true},
      {long_stem + ".txt", true},          // 119 bytes
      {long_stem + "a.txt", false},        // 120 bytes
      {"", false},
      {"csv", false},
      {"a.CSV", false},
      {"a.Txt", false},
      {"a.csv ", false},
      {"a.csvx", false},
      {"a.csv.bak", false},
      {"json", false},
      {".jso", false},
      {"a.xml", false},
      {"\xC3\xA4.csv", false},             // "ä.csv"
      {"a/b.csv", false},
      {"a\\b.csv", false},
      {"../a.csv", false},
      {"C:a.csv", false},
      {"a\tb.csv", false},
      {std::string("a\0b.csv", 7), false},
  };
  for (const auto& [name, valid] : cases) {
    EXPECT_EQ(loader::is_valid_save_name(name), valid) << "\"" << name << "\"";
  }
}

TEST(SaveNameTest, NumbersGoBeforeTheLastExtension) {
  EXPECT_EQ(loader::numbered_name("x.csv", 1), "x.csv");
  EXPECT_EQ(loader::numbered_name("x.csv", 2), "x (2).csv");
  EXPECT_EQ(loader::numbered_name("report.2024.txt", 3), "report.2024 (3).txt");
  EXPECT_EQ(loader::numbered_name(".csv", 2), " (2).csv");
  EXPECT_EQ(loader::numbered_name("a.json", 12), "a (12).json");
}

class SaveTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vexmora-save-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    downloads_ = pattern;
  }
  void TearDown() override { fs::remove_all(downloads_); }

  std::string read(const fs::path& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
  }
  std::set<std::string> names() {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(downloads_)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }

  fs::path downloads_;
};

TEST_F(SaveTextTest, SavesOfOneNameTakeTheNextNumber) {
  const char* expected[] = {"x.csv", "x (2).csv", "x (3).csv"};
  for (int i = 0; i < 3; ++i) {
    auto saved = loader::save_text_in(downloads_, "x.csv", "save " + std::to_string(i));
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.value(), (downloads_ / expected[i]).string());
    EXPECT_EQ(read(downloads_ / expected[i]), "save " + std::to_string(i));
  }
}

// Numbering stops at 999: with the name and numbers 2 to 998 taken the save gets (999); with
// that taken too it is refused and writes nothing.
TEST_F(SaveTextTest, NumberingStopsAt999) {
  struct Case {
    unsigned taken;  // the name itself and numbers 2 to `taken`
    std::string saved_as;  // empty: refused
  };
  const Case cases[] = {{998, "x (999).csv"}, {999, ""}, {1200, ""}};
  for (const auto& c : cases) {
    fs::remove_all(downloads_);
    fs::create_directory(downloads_);
    for (unsigned n = 1; n <= c.taken; ++n) std::ofstream(downloads_ / loader::numbered_name("x.csv", n));
    const auto before = names().size();
    auto saved = loader::save_text_in(downloads_, "x.csv", "a,b");
    if (c.saved_as.empty()) {
      ASSERT_FALSE(saved.ok()) << c.taken;
      EXPECT_EQ(saved.error(),
                "There are too many files of this name in Downloads already. Move or delete some, then try again.");
      EXPECT_EQ(names().size(), before) << "nothing written";
    } else {
      ASSERT_TRUE(saved.ok()) << c.taken << ": " << saved.error();
      EXPECT_EQ(saved.value(), (downloads_ / c.saved_as).string());
    }
  }
}

TEST_F(SaveTextTest, AFolderOrADanglingLinkOfThatNameCountsAsTaken) {
  fs::create_directory(downloads_ / "x.csv");
  fs::create_symlink(downloads_ / "elsewhere.csv", downloads_ / "x (2).csv");
  auto saved = loader::save_text_in(downloads_, "x.csv", "a,b");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), (downloads_ / "x (3).csv").string());
  EXPECT_FALSE(fs::exists(downloads_ / "elsewhere.csv"));  // the link was not followed
  EXPECT_TRUE(fs::is_directory(downloads_ / "x.csv"));
}

TEST_F(SaveTextTest, WritesTheBytesExactly) {
  const std::string contents = "time,rpm\r\n0,850\n\xC3\xA4\xE2\x82\xAC\n\x00end";
  auto saved = loader::save_text_in(downloads_, ".csv", contents);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(read(downloads_ / ".csv"), contents);
  auto again = loader::save_text_in(downloads_, ".csv", "");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), (downloads_ / " (2).csv").string());
  EXPECT_EQ(fs::file_size(downloads_ / " (2).csv"), 0u);
}

TEST_F(SaveTextTest, ConcurrentSavesOfOneNameNeverShareAFile) {
  constexpr int kSaves = 16;
  std::vector<std::string> paths(kSaves);
  std::vector<std::thread> savers;
  for (int i = 0; i < kSaves; ++i) {
    savers.emplace_back([&, i] {
      auto saved = loader::save_text_in(downloads_, "same.txt", "writer " + std::to_string(i));
      paths[i] = saved ? saved.value() : "error: " + saved.error();
    });
  }
  for (auto& saver : savers) saver.join();
  std::set<std::string> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kSaves));
  for (int i = 0; i < kSaves; ++i) {
    EXPECT_EQ(read(paths[i]), "writer " + std::to_string(i)) << paths[i];
  }
  EXPECT_EQ(names().size(), static_cast<std::size_t>(kSaves));
}

TEST_F(SaveTextTest, RefusesBadNamesFirstThenAnUnknownFolder) {
  auto bad = loader::save_text_in(std::nullopt, "a/b.csv", "x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Invalid file name.");
  auto unknown = loader::save_text_in(std::nullopt, "a.csv", "x");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "unknown path");
}

TEST_F(SaveTextTest, AMissingFolderIsAnOsErrorAndIsNotCreated) {
  fs::path missing = downloads_ / "Downloads";
  auto saved = loader::save_text_in(missing, "a.csv", "x");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(SaveTextTest, AFolderPathThatIsNotUtf8ShowsReplacementCharacters) {
  fs::path odd = downloads_ / "Down\xFFloads";
  fs::create_directory(odd);
  auto saved = loader::save_text_in(odd, "a.txt", "x");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), downloads_.string() + "/Down\xEF\xBF\xBDloads/a.txt");
  EXPECT_EQ(read(odd / "a.txt"), "x");
}

TEST_F(SaveTextTest, AWriteThatFailsHalfWayLeavesNoFile) {
  // A file size limit makes the write stop part of the way through with EFBIG.
  struct rlimit saved_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  struct rlimit small = saved_limit;
  small.rlim_cur = 4096;
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto saved = loader::save_text_in(downloads_, "big.csv", std::string(100000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "File too large (os error 27)");
  EXPECT_TRUE(names().empty());
}

}  // namespace
