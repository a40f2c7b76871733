// Benchmark: serving every file of a stored copy of the page bundle through the kvq file
// server (each request re-reads and re-hashes its file) against sha256sum over the same files.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bundle/store.h"
#include "bundle_fixture.h"
#include "common/sha256sum_timer.h"
#include "loader/bundle_server.h"
#include "loader/config.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Two hundred timed runs of each kind; the medians are what get printed.
constexpr int kRuns = 200;

// The page bundle (app/) stored and signed as 1.8.0; fills the state and the files' paths.
bool store_page_bundle(const fs::path& store, bundle::BundleState& state, std::vector<std::string>& names,
                       std::size_t& bytes) {
  std::map<std::string, std::string> files;
  // VEXMORA_SOURCE_DIR is a string literal that is joined to "/app" at compile time.
  const fs::path app = VEXMORA_SOURCE_DIR "/app";
  for (const auto& entry : fs::recursive_directory_iterator(app)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), app).string();
    // Only the first character of the relative path is checked. For example, ".hidden/x" is
    // skipped but "js/.x" is kept.
    if (name.front() == '.') continue;
    files[name] = bundle_test::read_file(entry.path());
  }
  const bundle_test::KeyPair key;
  bundle_test::write_signed_bundle(store, "1.8.0", "1.8.0", files, key);
  state.bundles_dir = store;
  // If the load fails, `stored` is empty and this function returns false.
  state.running = bundle::RunningBundle{"1.8.0", bundle::load_stored_bundle(store, "1.8.0", key.public_key_base64())};
  for (const auto& [name, content] : files) {
    names.push_back(name);
    // Adds to the caller's count, which main starts at 0.
    bytes += content.size();
  }
  return state.running.stored.has_value();
}

}  // namespace

int main() {
  char pattern[] = "/tmp/vexmora-bench-serve-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path store = pattern;
  bundle::BundleState state;
  std::vector<std::string> names;
  std::size_t bytes = 0;
  if (!store_page_bundle(store, state, names, bytes)) {
    std::fprintf(stderr, "the bench bundle did not load\n");
    return 1;
  }
  std::vector<std::string> paths;
  // Built in the same order as `names`, so sha256sum reads the same files that the server serves.
  for (const auto& name : names) paths.push_back((store / "1.8.0" / name).string());
  const std::string policy(loader::CONTENT_SECURITY_POLICY);

  std::vector<double> serve_samples, sum_samples;
  for (int i = 0; i < kRuns; ++i) {
    // Interleaved so that both see the same cache and machine load.
    const auto start = Clock::now();
    // One sample is the time to serve every file once, one after another.
    for (const auto& name : names) {
      const auto response = loader::serve_stored_file(state, "/" + name, policy);
      // A missing response or any status other than 200 stops the benchmark with exit code 1.
      if (!response || response->status != 200) {
        std::fprintf(stderr, "%s was not served\n", name.c_str());
        return 1;
      }
    }
    serve_samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // The timing covers starting sha256sum as well as hashing the files.
    sum_samples.push_back(bench::time_sha256sum(paths));
  }
  fs::remove_all(store);

  const double serve = bench::median_ms(serve_samples);
  const double sum = bench::median_ms(sum_samples);
  std::printf("page bundle: %zu files, %zu bytes, median of %d runs\n", names.size(), bytes, kRuns);
  std::printf("kvq file server, every file once (read + SHA-256 per request): %.3f ms\n", serve);
  std::printf("sha256sum (same files, one process): %.3f ms\n", sum);
  std::printf("ratio file server / sha256sum: %.2f\n", serve / sum);
  return 0;
}
