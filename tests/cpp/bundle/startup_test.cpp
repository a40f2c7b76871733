// Start-up choice: "current" reading and trimming, KVQ_BUILT_IN, newer-than-built-in rule.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "bundle/built_in.h"
#include "bundle/startup.h"
#include "bundle_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace bundle_test;

// One file is enough for a bundle whose digests and signature can be checked.
const std::map<std::string, std::string> kFiles = {{"index.html", "<!doctype html>"}};

// The built-in version is 1.7.0, so any other expected value means the stored bundle of that
// version was chosen.
TEST(ChooseRunningBundle, CurrentFileCases) {
  struct Case {
    const char* what;
    std::optional<std::string> current;  // absent: no "current" file
    std::string expected;                // running version; "from server" when not 1.7.0
  };
  // 1.8.0 plus 59 blanks is 64 bytes and is read whole. 60 blanks make 65 bytes, past the size
  // read, so that file is refused rather than cut.
  const Case cases[] = {
      {"bare version", "1.8.0", "1.8.0"},
      {"CR LF after", "1.8.0\r\n", "1.8.0"},
      {"blanks and tabs around", " \t1.8.0\t ", "1.8.0"},
      {"Unicode white space around", "\xE3\x80\x80\xC2\xA0" "1.8.0\xC2\x85", "1.8.0"},
      {"byte-order mark", "\xEF\xBB\xBF" "1.8.0", "1.7.0"},
      {"two versions on two lines", "1.8.0\n1.9.0\n", "1.7.0"},
      {"path to a bundle beside the store", "../1.8.0", "1.7.0"},
      {"not UTF-8", "1.8.0\xFF", "1.7.0"},
      {"equal to the built-in version", "1.7.0", "1.7.0"},
      {"older than the built-in version", "1.6.0", "1.7.0"},
      {"names a broken bundle", "1.9.0", "1.7.0"},
      {"version and blanks filling the largest size read", "1.8.0" + std::string(59, ' '), "1.8.0"},
      {"one blank more than the largest size read", "1.8.0" + std::string(60, ' '), "1.7.0"},
      {"empty", "", "1.7.0"},
      {"no current file", std::nullopt, "1.7.0"},
  };
  // Each case gets a fresh store: signed bundles 1.6.0 to 1.9.0 under one key, a signed 1.8.0
  // beside the store for the ../1.8.0 case, and 1.9.0 altered after signing so its digest no
  // longer matches.
  for (const auto& c : cases) {
    TempDir tmp;
    const fs::path store = tmp.path() / "bundles";
    KeyPair key;
    for (const char* version : {"1.6.0", "1.7.0", "1.8.0", "1.9.0"}) {
      write_signed_bundle(store, version, version, kFiles, key);
    }
    write_signed_bundle(tmp.path(), "1.8.0", "1.8.0", kFiles, key);  // outside the store
    write_file(store / "1.9.0" / "index.html", "altered");
    if (c.current) write_file(store / "current", *c.current);
    // The snapshot covers the store and its neighbour, proving the choice writes, renames and
    // removes nothing.
    const auto before = snapshot(tmp.path());

    // false means the built-in bundle is not forced, so the store is read.
    const auto running = bundle::choose_running_bundle(store, false, key.public_key_base64());

    EXPECT_EQ(running.version, c.expected) << c.what;
    // stored is set exactly when a stored bundle runs, and its dir is then store/<version>.
    EXPECT_EQ(running.stored.has_value(), c.expected != "1.7.0") << c.what;
    if (running.stored) {
      EXPECT_EQ(running.stored->dir, store / c.expected) << c.what;
    }
    EXPECT_EQ(snapshot(tmp.path()), before) << c.what << ": the store changed";
  }
}

// A file of `size` bytes that takes no room on disk.
void write_sparse(const fs::path& path, unsigned long long size) {
  // ftruncate sets the size without writing data. An ASSERT failure returns early from this void
  // helper.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// Huge files in the store are refused by their size: no read, no reservation of their size.
TEST(ChooseRunningBundle, OversizedStoreFilesGiveTheBuiltInBundle) {
  // 1 TiB is far above any size the loader reads, so each file must be refused by its size alone.
  constexpr unsigned long long kTiB = 1ULL << 40;
  const char* files[] = {"1.8.0/manifest.json", "1.8.0/manifest.sig", "current", "1.8.0/index.html"};
  for (const char* file : files) {
    TempDir tmp;
    KeyPair key;
    write_signed_bundle(tmp.path(), "1.8.0", "1.8.0", kFiles, key);
    write_file(tmp.path() / "current", "1.8.0");
    // The bundle loads before the file grows, so the later fallback comes from the size alone.
    ASSERT_EQ(bundle::choose_running_bundle(tmp.path(), false, key.public_key_base64()).version, "1.8.0");

    write_sparse(tmp.path() / file, kTiB);
    const auto running = bundle::choose_running_bundle(tmp.path(), false, key.public_key_base64());
    EXPECT_EQ(running.version, "1.7.0") << file;
    EXPECT_FALSE(running.stored) << file;
    // The file keeps its full size, so it was neither truncated nor rewritten.
    EXPECT_EQ(fs::file_size(tmp.path() / file), kTiB) << file << ": the store changed";
  }
}

// true forces the built-in bundle, so the valid stored 1.8.0 and the current file go unused.
TEST(ChooseRunningBundle, ForcedBuiltInReadsNothing) {
  TempDir tmp;
  KeyPair key;
  write_signed_bundle(tmp.path(), "1.8.0", "1.8.0", kFiles, key);
  write_file(tmp.path() / "current", "1.8.0");
  const auto running = bundle::choose_running_bundle(tmp.path(), true, key.public_key_base64());
  EXPECT_EQ(running.version, "1.7.0");
  EXPECT_FALSE(running.stored);
}

// Any set value forces the built-in bundle, even an empty one, 0 or false. Only an unset variable
// or a value that is not UTF-8 leaves it off.
TEST(ChooseRunningBundle, BuiltInForcedByEnvironment) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"", true}, {"0", true}, {"false", true}, {"\xC3\xA9", true}, {"\xFF", false},
  };
  for (const auto& [value, forced] : cases) {
    if (value) {
      setenv("KVQ_BUILT_IN", value->c_str(), 1);
    } else {
      unsetenv("KVQ_BUILT_IN");
    }
    EXPECT_EQ(bundle::built_in_forced_by_environment(), forced) << value.value_or("(unset)");
  }
  // The variable is unset at the end so the process environment does not leak into later tests.
  unsetenv("KVQ_BUILT_IN");
}

}  // namespace
