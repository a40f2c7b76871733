// Store clean-up: only folders go, kept names stay, links are removed as links.
#include <gtest/gtest.h>

#include "bundle/store.h"
#include "bundle_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace bundle_test;

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(PruneBundles, RemovesFoldersNotKept) {
  TempDir tmp;
  const fs::path store = tmp.path();
  for (const char* folder : {"1.6.0", "1.8.0", "1.9.0", "2.0.0", "1.9.0.part", "stray", "2.0.0.PART"}) {
    write_file(store / folder / "index.html", folder);
  }
  write_file(store / "current", "2.0.0");
  write_file(store / "notes.txt", "a file is never touched");
  fs::create_directory(store / "\xFF\xFE");  // a name that is not UTF-8 matches no kept name

  bundle::prune_bundles(store, {"2.0.0", "1.9.0", "1.8.0"});

  EXPECT_EQ(entries(store), (std::set<std::string>{"1.8.0", "1.9.0", "2.0.0", "current", "notes.txt"}));
  EXPECT_EQ(read_file(store / "2.0.0" / "index.html"), "2.0.0");
  EXPECT_EQ(read_file(store / "current"), "2.0.0");
}

TEST(PruneBundles, LinksAreRemovedAsLinksAndNeverFollowed) {
  TempDir tmp;
  const fs::path store = tmp.path() / "store";
  const fs::path outside = tmp.path() / "outside";
  write_file(outside / "keep-me.txt", "precious");
  write_file(outside / "sub" / "deep.txt", "deep");
  write_file(tmp.path() / "outside-file.txt", "file");
  fs::create_directories(store);

  fs::create_directory_symlink(outside, store / "1.5.0");               // link to a folder, not kept
  write_file(store / "1.6.0" / "index.html", "old");
  fs::create_directory_symlink(outside, store / "1.6.0" / "inner-link");  // inside a removed folder
  fs::create_directory_symlink(outside, store / "1.8.0");               // link to a folder, kept
  fs::create_symlink(tmp.path() / "outside-file.txt", store / "file-link");  // link to a file
  fs::create_symlink(tmp.path() / "nowhere", store / "dangling");            // link to nothing
  const auto outside_before = snapshot(outside);

  bundle::prune_bundles(store, {"1.8.0"});

  EXPECT_EQ(entries(store), (std::set<std::string>{"1.8.0", "file-link", "dangling"}));
  EXPECT_TRUE(fs::is_symlink(store / "1.8.0"));
  EXPECT_EQ(snapshot(outside), outside_before);
  EXPECT_EQ(read_file(tmp.path() / "outside-file.txt"), "file");
}

TEST(PruneBundles, MissingStoreIsNoError) {
  TempDir tmp;
  bundle::prune_bundles(tmp.path() / "absent", {});
  write_file(tmp.path() / "a-file", "x");
  bundle::prune_bundles(tmp.path() / "a-file", {});
  EXPECT_EQ(read_file(tmp.path() / "a-file"), "x");
}

}  // namespace
