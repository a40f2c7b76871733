// Store clean-up: only the folders the loader makes (versions and their downloads) go, kept
// names stay, everything else stays, links are removed as links.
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

TEST(PruneBundles, RemovesOnlyVersionAndDownloadFoldersNotKept) {
  TempDir tmp;
  const fs::path store = tmp.path();
  const std::set<std::string> removed = {"1.6.0", "0.9", "1.9.0.part", "2.1.0.part", "1..part"};
  const std::set<std::string> kept = {"1.8.0", "1.9.0", "2.0.0"};
  // Folders of other names: near misses of a version or a download, and plain strays.
  const std::set<std::string> strays = {"stray",  "Photos",     "2.0.0.PART", "v1.6.0",
                                        "1.6.0-old", "1.6.0.partial", ".part", "1.6.0.part.part",
                                        "12345678901234567890", "1.6.0 "};
  for (const auto* names : {&removed, &kept, &strays}) {
    for (const auto& folder : *names) write_file(store / folder / "index.html", folder);
  }
  write_file(store / "stray" / "inner" / "deep.txt", "deep");
  fs::create_directory(store / "\xFF\xFE");  // a name that is not UTF-8
  write_file(store / "current", "2.0.0");
  write_file(store / "notes.txt", "a file is never touched");
  write_file(store / "1.5.0", "a file named as a version is a file all the same");
  const auto strays_before = snapshot(store / "stray");

  bundle::prune_bundles(store, {"2.0.0", "1.9.0", "1.8.0"});

  std::set<std::string> expected = {"current", "notes.txt", "1.5.0", "\xFF\xFE"};
  expected.insert(kept.begin(), kept.end());
  expected.insert(strays.begin(), strays.end());
  EXPECT_EQ(entries(store), expected);
  for (const auto& folder : strays) EXPECT_EQ(read_file(store / folder / "index.html"), folder);
  EXPECT_EQ(snapshot(store / "stray"), strays_before);
  EXPECT_EQ(read_file(store / "2.0.0" / "index.html"), "2.0.0");
  EXPECT_EQ(read_file(store / "current"), "2.0.0");
  EXPECT_EQ(read_file(store / "1.5.0"), "a file named as a version is a file all the same");
}

// A user may move the store to another disk and leave a link in its place; the folder it leads
// to may hold the user's own things, which the clean-up never touches.
TEST(PruneBundles, StoreThatIsALinkLosesOnlyTheLoadersFolders) {
  TempDir tmp;
  const fs::path other_disk = tmp.path() / "other-disk";
  write_file(other_disk / "Photos" / "2025" / "beach.jpg", "\xFF\xD8 a photo");
  write_file(other_disk / "Documents" / "cv.txt", "curriculum vitae");
  write_file(other_disk / "Music" / "old" / "track.txt", "la la");
  fs::create_directories(other_disk / "Empty");
  write_file(other_disk / "notes.txt", "notes");
  const auto users_own = snapshot(other_disk);
  write_file(other_disk / "1.6.0" / "index.html", "old");
  write_file(other_disk / "1.7.5.part" / "index.html", "abandoned download");
  write_file(other_disk / "1.8.0" / "index.html", "new");
  write_file(other_disk / "current", "1.8.0");
  const fs::path store = tmp.path() / "data" / "bundles";
  fs::create_directories(store.parent_path());
  fs::create_directory_symlink(other_disk, store);

  bundle::prune_bundles(store, {"1.8.0", "1.7.0"});

  EXPECT_TRUE(fs::is_symlink(store));
  auto expected = users_own;
  expected["1.8.0"] = "dir";
  expected["1.8.0/index.html"] = "file:new";
  expected["current"] = "file:1.8.0";
  EXPECT_EQ(snapshot(other_disk), expected);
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
  fs::create_directory_symlink(outside, store / "Pictures");  // link to a folder, not a version
  const auto outside_before = snapshot(outside);

  bundle::prune_bundles(store, {"1.8.0"});

  EXPECT_EQ(entries(store), (std::set<std::string>{"1.8.0", "file-link", "dangling", "Pictures"}));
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
