// Benchmark: load_stored_bundle of a bundle the size of the built-in one against sha256sum.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bundle/store.h"
#include "bundle_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBundleBytes = 520715;  // the built-in bundle's 20 files
constexpr int kFileCount = 20;
constexpr int kRuns = 200;

// Relative sizes of a page bundle: fonts and scripts large, the rest small.
constexpr int kWeights[kFileCount] = {60, 55, 50, 45, 40, 30, 28, 25, 22, 20,
                                      18, 15, 12, 10, 8, 6, 5, 4, 2, 1};

// Writes a signed bundle 1.8.0 of kFileCount files totalling kBundleBytes; returns the public key.
std::string make_bundle(const fs::path& store, std::vector<std::string>& paths) {
  int weight_sum = 0;
  for (int w : kWeights) weight_sum += w;
  std::mt19937 random(42);
  std::map<std::string, std::string> files;
  std::size_t written = 0;
  for (int i = 0; i < kFileCount; ++i) {
    const std::size_t size = (i == kFileCount - 1) ? kBundleBytes - written
                                                   : kBundleBytes * kWeights[i] / weight_sum;
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const std::string name = (i < 4 ? "fonts/f" : i < 14 ? "js/m" : "a") + std::to_string(i) + ".bin";
    paths.push_back((store / "1.8.0" / name).string());
    files[name] = std::move(bytes);
    written += size;
  }
  const bundle_test::KeyPair key;
  bundle_test::write_signed_bundle(store, "1.8.0", "1.8.0", files, key);
  return key.public_key_base64();
}

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// One run of `sha256sum` over the files, output discarded; milliseconds from spawn to exit.
double time_sha256sum(const std::vector<std::string>& paths) {
  std::vector<char*> argv;
  std::string program = "sha256sum";
  argv.push_back(program.data());
  for (const auto& p : paths) argv.push_back(const_cast<char*>(p.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start sha256sum\n");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = Clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "sha256sum failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main() {
  char pattern[] = "/tmp/vexmora-bench-bundle-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path store = pattern;
  std::vector<std::string> paths;
  const std::string public_key = make_bundle(store, paths);

  std::vector<double> load_samples, sum_samples;
  for (int i = 0; i < kRuns; ++i) {
    // Interleaved so that both see the same cache and machine load.
    const auto start = Clock::now();
    const auto loaded = bundle::load_stored_bundle(store, "1.8.0", public_key);
    load_samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!loaded) {
      std::fprintf(stderr, "the bench bundle did not load\n");
      return 1;
    }
    sum_samples.push_back(time_sha256sum(paths));
  }
  fs::remove_all(store);

  const double load = median_ms(load_samples);
  const double sum = median_ms(sum_samples);
  std::printf("bundle: %d files, %zu bytes, median of %d runs\n", kFileCount, kBundleBytes, kRuns);
  std::printf("load_stored_bundle: %.3f ms\n", load);
  std::printf("sha256sum (same files, one process): %.3f ms\n", sum);
  std::printf("ratio load_stored_bundle / sha256sum: %.2f\n", load / sum);
  return 0;
}
