// Writes into the store: "current" replaced whole, download files created new, never through
// a link that is already there.
#include <gtest/gtest.h>

#include <unistd.h>

#include "bundle/store_write.h"
#include "bundle_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace bundle_test;

// The old content "1.7.9\n" is replaced by "1.8.0" with no line break. The snapshot shows no
// temporary file left beside current, and the mode must be 0644.
TEST(StoreWrite, CurrentIsReplacedWholeWithoutLeftovers) {
  TempDir tmp;
  write_file(tmp.path() / "current", "1.7.9\n");
  ASSERT_TRUE(bundle::write_current(tmp.path(), "1.8.0"));
  EXPECT_EQ(read_file(tmp.path() / "current"), "1.8.0");
  EXPECT_EQ(snapshot(tmp.path()), (std::map<std::string, std::string>{{"current", "file:1.8.0"}}));
  // Masking with perms::all drops the bits that are not permissions before comparing with 0644.
  EXPECT_EQ(fs::status(tmp.path() / "current").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(StoreWrite, CurrentReplacesALinkAndLeavesItsTargetAlone) {
  TempDir tmp;
  write_file(tmp.path() / "outside", "keep me");
  fs::create_directories(tmp.path() / "bundles");
  // current is a symlink to a file outside the folder. Afterwards it is a plain file and the link
  // target is untouched, so the entry is replaced rather than opened and written through.
  fs::create_symlink(tmp.path() / "outside", tmp.path() / "bundles" / "current");
  ASSERT_TRUE(bundle::write_current(tmp.path() / "bundles", "1.8.0"));
  EXPECT_FALSE(fs::is_symlink(tmp.path() / "bundles" / "current"));
  EXPECT_EQ(read_file(tmp.path() / "bundles" / "current"), "1.8.0");
  EXPECT_EQ(read_file(tmp.path() / "outside"), "keep me");
}

TEST(StoreWrite, CurrentInAMissingFolderFailsWithTheSystemText) {
  TempDir tmp;
  // The error text is the system message for the failed call, here that of ENOENT.
  const auto written = bundle::write_current(tmp.path() / "missing", "1.8.0");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No such file or directory");
}

TEST(StoreWrite, NewFilesAndTheirFolders) {
  TempDir tmp;
  // The parent bundles does not exist yet; create_fresh_folder creates it along with 1.8.0.part.
  ASSERT_TRUE(bundle::create_fresh_folder(tmp.path() / "bundles" / "1.8.0.part"));
  const fs::path part = tmp.path() / "bundles" / "1.8.0.part";
  ASSERT_TRUE(bundle::write_new_file(part, "index.html", "<html>"));
  // write_new_file creates missing parent folders. In the snapshot, "./a//b.css" lands at a/b.css,
  // so "." parts and doubled slashes are dropped.
  ASSERT_TRUE(bundle::write_new_file(part, "js/lib/app.js", "js"));
  ASSERT_TRUE(bundle::write_new_file(part, "js/other.js", ""));
  ASSERT_TRUE(bundle::write_new_file(part, "./a//b.css", "b"));
  EXPECT_EQ(snapshot(part), (std::map<std::string, std::string>{
                                {"index.html", "file:<html>"}, {"js", "dir"}, {"js/lib", "dir"},
                                {"js/lib/app.js", "file:js"}, {"js/other.js", "file:"},
                                {"a", "dir"}, {"a/b.css", "file:b"}}));

  // Files are created exclusively: writing an existing name fails with EEXIST and leaves the old
  // content.
  EXPECT_EQ(bundle::write_new_file(part, "index.html", "again").error(), "File exists");
  EXPECT_EQ(bundle::write_new_file(part, "js/", "x").error(), "Is a directory");
  // The store reads "new.js/." as a folder, so it is never written as the file "new.js".
  EXPECT_EQ(bundle::write_new_file(part, "new.js/.", "x").error(), "Is a directory");
  EXPECT_FALSE(fs::exists(part / "new.js"));
  // A file in the middle of the path gives ENOTDIR instead of being replaced by a folder.
  EXPECT_EQ(bundle::write_new_file(part, "index.html/x", "x").error(), "Not a directory");
  // Also fails when the folder exists and is empty, so each download starts from a folder this
  // call created.
  EXPECT_FALSE(bundle::create_fresh_folder(part));  // it exists already
}

TEST(StoreWrite, NeverWritesThroughALinkAlreadyThere) {
  TempDir tmp;
  const fs::path outside = tmp.path() / "outside";
  fs::create_directories(outside);
  const fs::path part = tmp.path() / "1.8.0.part";
  fs::create_directories(part);
  // One link stands in for a folder part and one for the final file name. Both writes must fail
  // and outside must stay empty, so neither kind of link is followed.
  fs::create_symlink(outside, part / "js");
  fs::create_symlink(outside / "planted.html", part / "index.html");

  EXPECT_FALSE(bundle::write_new_file(part, "js/app.js", "evil"));
  EXPECT_FALSE(bundle::write_new_file(part, "index.html", "evil"));
  EXPECT_TRUE(fs::is_empty(outside));

  // A download folder that is itself a link is refused too.
  const fs::path linked = tmp.path() / "1.9.0.part";
  fs::create_directory_symlink(outside, linked);
  EXPECT_FALSE(bundle::write_new_file(linked, "index.html", "evil"));
  EXPECT_TRUE(fs::is_empty(outside));

  // Removing a download folder that is a link removes the link only.
  write_file(outside / "keep", "k");
  // The link itself is checked with symlink_status, since fs::exists(linked) would follow it to
  // the folder that must survive.
  bundle::remove_tree(linked);
  EXPECT_FALSE(fs::exists(fs::symlink_status(linked)));
  EXPECT_EQ(read_file(outside / "keep"), "k");
}

}  // namespace
