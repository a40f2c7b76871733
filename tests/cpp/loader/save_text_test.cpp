// The save name rule, the numbered candidates, and writing into a Downloads folder: exclusive
// naming (folders and dangling links count as taken, concurrent saves never share a file),
// byte-exact contents, error texts, no partial file after a failed write or a save cut short,
// and the removal of what saves cut short left hidden.
#include "loader/commands/save_text.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// A Downloads folder of the test's own.
class SaveFolder : public ::testing::Test {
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

  // The size of the file that process `pid` has open in the folder (under any name, or none);
  // -1 while it has none open there.
  long long open_file_size(pid_t pid) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      std::error_code gone;
      if (fs::read_symlink(fd.path(), gone).parent_path() != downloads_) continue;
      struct stat info;
      if (::stat(fd.path().c_str(), &info) == 0) return info.st_size;
    }
    return -1;
  }

  // A child process that saves `size` bytes as `name`, stopped with `signal` once it has
  // written at least 1 MiB of them; exits 0 if its save ends well.
  pid_t save_in_child_until_written(const std::string& name, std::size_t size, loader::Staging staging, int signal) {
    const std::string contents(size, 'x');
    const pid_t child = ::fork();
    if (child == 0) _exit(loader::save_text_in(downloads_, name, contents, staging) ? 0 : 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (open_file_size(child) < (1 << 20)) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the save never wrote 1 MiB";
        break;
      }
    }
    ::kill(child, signal);
    return child;
  }

  fs::path downloads_;
};

// Each case runs with the bytes held in an unnamed file and under a hidden name until named.
class SaveTextTest : public SaveFolder, public ::testing::WithParamInterface<loader::Staging> {};

INSTANTIATE_TEST_SUITE_P(Stagings, SaveTextTest, ::testing::Values(loader::Staging::Unnamed, loader::Staging::Hidden),
                         [](const auto& info) {
                           return info.param == loader::Staging::Unnamed ? "Unnamed" : "Hidden";
                         });

TEST_P(SaveTextTest, SavesOfOneNameTakeTheNextNumber) {
  const char* expected[] = {"x.csv", "x (2).csv", "x (3).csv"};
  for (int i = 0; i < 3; ++i) {
    auto saved = loader::save_text_in(downloads_, "x.csv", "save " + std::to_string(i), GetParam());
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.value(), (downloads_ / expected[i]).string());
    EXPECT_EQ(read(downloads_ / expected[i]), "save " + std::to_string(i));
  }
}

// Numbering stops at 999: with the name and numbers 2 to 998 taken the save gets (999); with
// that taken too it is refused and writes nothing.
TEST_P(SaveTextTest, NumberingStopsAt999) {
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
    auto saved = loader::save_text_in(downloads_, "x.csv", "a,b", GetParam());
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

TEST_P(SaveTextTest, AFolderOrADanglingLinkOfThatNameCountsAsTaken) {
  fs::create_directory(downloads_ / "x.csv");
  fs::create_symlink(downloads_ / "elsewhere.csv", downloads_ / "x (2).csv");
  auto saved = loader::save_text_in(downloads_, "x.csv", "a,b", GetParam());
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), (downloads_ / "x (3).csv").string());
  EXPECT_FALSE(fs::exists(downloads_ / "elsewhere.csv"));  // the link was not followed
  EXPECT_TRUE(fs::is_directory(downloads_ / "x.csv"));
}

TEST_P(SaveTextTest, WritesTheBytesExactly) {
  const std::string contents = "time,rpm\r\n0,850\n\xC3\xA4\xE2\x82\xAC\n\x00end";
  auto saved = loader::save_text_in(downloads_, ".csv", contents, GetParam());
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(read(downloads_ / ".csv"), contents);
  auto again = loader::save_text_in(downloads_, ".csv", "", GetParam());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), (downloads_ / " (2).csv").string());
  EXPECT_EQ(fs::file_size(downloads_ / " (2).csv"), 0u);
}

TEST_P(SaveTextTest, ConcurrentSavesOfOneNameNeverShareAFile) {
  constexpr int kSaves = 16;
  std::vector<std::string> paths(kSaves);
  std::vector<std::thread> savers;
  for (int i = 0; i < kSaves; ++i) {
    savers.emplace_back([&, i] {
      auto saved = loader::save_text_in(downloads_, "same.txt", "writer " + std::to_string(i), GetParam());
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

TEST_P(SaveTextTest, RefusesBadNamesFirstThenAnUnknownFolder) {
  auto bad = loader::save_text_in(std::nullopt, "a/b.csv", "x", GetParam());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Invalid file name.");
  auto unknown = loader::save_text_in(std::nullopt, "a.csv", "x", GetParam());
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "unknown path");
}

TEST_P(SaveTextTest, AMissingFolderIsAnOsErrorAndIsNotCreated) {
  fs::path missing = downloads_ / "Downloads";
  auto saved = loader::save_text_in(missing, "a.csv", "x", GetParam());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(missing));
}

TEST_P(SaveTextTest, AFolderPathThatIsNotUtf8ShowsReplacementCharacters) {
  fs::path odd = downloads_ / "Down\xFFloads";
  fs::create_directory(odd);
  auto saved = loader::save_text_in(odd, "a.txt", "x", GetParam());
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), downloads_.string() + "/Down\xEF\xBF\xBDloads/a.txt");
  EXPECT_EQ(read(odd / "a.txt"), "x");
}

TEST_P(SaveTextTest, AWriteThatFailsHalfWayLeavesNoFile) {
  // A file size limit makes the write stop part of the way through with EFBIG.
  struct rlimit saved_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  struct rlimit small = saved_limit;
  small.rlim_cur = 4096;
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto saved = loader::save_text_in(downloads_, "big.csv", std::string(100000, 'x'), GetParam());
  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "File too large (os error 27)");
  EXPECT_TRUE(names().empty());
}

// The process ends (killed) while its save writes: the folder then holds no file under the
// save's name, and what a hidden write left goes at the next save.
TEST_P(SaveTextTest, ASaveCutShortLeavesNothingUnderItsName) {
  const pid_t child = save_in_child_until_written("cut.txt", 128 << 20, GetParam(), SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  for (const auto& name : names()) EXPECT_TRUE(name.starts_with(".cut.txt.")) << name;

  auto next = loader::save_text_in(downloads_, "next.txt", "x", GetParam());
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(names(), std::set<std::string>{"next.txt"});
}

// Hidden files of saves cut short are removed at the next save: regular files named
// ".<a valid save name>.<6 letters or digits>.part" that no running save holds. Anything else of
// a like name stays.
TEST_F(SaveFolder, ASaveRemovesOnlyTheHiddenFilesOfSavesCutShort) {
  for (const char* name : {".x.csv.Ab12Cd.part", "..csv.000000.part"}) std::ofstream(downloads_ / name) << "cut";
  const std::set<std::string> kept = {".x.csv.part",       ".x.csv.Ab12C.part",  "x.csv.Ab12Cd.part",
                                      ".x.CSV.Ab12Cd.part", ".x.csv.Ab-2Cd.part", ".notes.Ab12Cd.part",
                                      ".x.csv.Ab12Cd.partx", "kept.txt"};
  for (const auto& name : kept) std::ofstream(downloads_ / name) << "not a save's";
  fs::create_directory(downloads_ / ".y.txt.Ab12Cd.part");
  fs::create_symlink("kept.txt", downloads_ / ".z.txt.Ab12Cd.part");
  // A save that is still writing (stopped part of the way) under a hidden name.
  const pid_t busy = save_in_child_until_written("busy.txt", 64 << 20, loader::Staging::Hidden, SIGSTOP);
  std::set<std::string> before_save = names();

  auto saved = loader::save_text_in(downloads_, "next.txt", "x");
  ASSERT_TRUE(saved.ok()) << saved.error();
  std::set<std::string> expected = kept;
  expected.insert({".y.txt.Ab12Cd.part", ".z.txt.Ab12Cd.part", "next.txt"});
  for (const auto& name : before_save) {
    if (name.starts_with(".busy.txt.")) expected.insert(name);
  }
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(read(downloads_ / "kept.txt"), "not a save's");

  ::kill(busy, SIGCONT);
  int status = 0;
  ASSERT_EQ(::waitpid(busy, &status, 0), busy);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stopped save failed";
  EXPECT_EQ(fs::file_size(downloads_ / "busy.txt"), 64u << 20);
}

}  // namespace
