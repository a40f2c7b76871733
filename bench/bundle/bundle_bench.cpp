// Benchmark: load_stored_bundle of a bundle the size of the built-in one against sha256sum.
#include <stdlib.h>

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
#include "common/sha256sum_timer.h"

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
    sum_samples.push_back(bench::time_sha256sum(paths));
  }
  fs::remove_all(store);

  const double load = bench::median_ms(load_samples);
  const double sum = bench::median_ms(sum_samples);
  std::printf("bundle: %d files, %zu bytes, median of %d runs\n", kFileCount, kBundleBytes, kRuns);
  std::printf("load_stored_bundle: %.3f ms\n", load);
  std::printf("sha256sum (same files, one process): %.3f ms\n", sum);
  std::printf("ratio load_stored_bundle / sha256sum: %.2f\n", load / sum);
  return 0;
}
