// Capped file reads and streamed digests: the cap is exact, oversized and non-regular files
// are refused without reading them, and no descriptor is left open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bundle/digest.h"
#include "bundle/file_read.h"
#include "bundle_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace bundle_test;

constexpr unsigned long long kTiB = 1ULL << 40;

// A file of `size` bytes that takes no room on disk.
void write_sparse(const fs::path& path, unsigned long long size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(ReadRegularFile, Cases) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  write_file(dir / "small", "12345");
  write_file(dir / "empty", "");
  write_sparse(dir / "huge", kTiB);
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "small", dir / "link-to-small");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  struct Case {
    const char* name;
    std::size_t max_bytes;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"small", 100, "12345"},
      {"small", 5, "12345"},  // exactly at the cap
      {"small", 4, std::nullopt},
      {"empty", 0, ""},
      {"huge", 1 << 20, std::nullopt},  // refused by its size before any read
      {"link-to-small", 5, "12345"},
      {"folder", 100, std::nullopt},
      {"fifo", 100, std::nullopt},
      {"missing", 100, std::nullopt},
  };
  const std::size_t descriptors = open_descriptors();
  for (const auto& c : cases) {
    EXPECT_EQ(vex::read_regular_file(dir / c.name, c.max_bytes), c.expected) << c.name << " cap " << c.max_bytes;
    const auto digest = bundle::sha256_hex_of_file(dir / c.name, c.max_bytes);
    EXPECT_EQ(digest, c.expected ? std::optional(bundle::sha256_hex(*c.expected)) : std::nullopt) << c.name;
  }
  EXPECT_EQ(open_descriptors(), descriptors) << "a descriptor was left open";
}

TEST(ReadRegularFile, StreamedDigestMatchesOverManyChunks) {
  TempDir tmp;
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>(i * 7 + (i >> 9)));
  write_file(tmp.path() / "big.bin", bytes);
  EXPECT_EQ(bundle::sha256_hex_of_file(tmp.path() / "big.bin", bytes.size()), bundle::sha256_hex(bytes));
  EXPECT_FALSE(bundle::sha256_hex_of_file(tmp.path() / "big.bin", bytes.size() - 1));
}

}  // namespace
