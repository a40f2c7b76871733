// The stored-bundle file server: names looked up byte for byte, every file re-hashed at every
// request, 404 with no headers and no body otherwise; nothing served while built-in runs.
#include <gtest/gtest.h>

#include "bundle/store.h"
#include "bundle_fixture.h"
#include "loader/bundle_server.h"

namespace {

namespace fs = std::filesystem;
using namespace bundle_test;

// Passed to every request and expected back unchanged as the Content-Security-Policy header of
// each 200 answer.
const std::string kPolicy = "default-src 'self'";

const std::map<std::string, std::string> kFiles = {
    {"index.html", "<!doctype html><title>stored</title>"},
    {"js/app.js", "export const stored = true;\n"},
    {"app.css", "body{}"},
    {"bundle.json", "{}"},
    {"favicon.png", "\x89PNG"},
    {"fonts/Inter.woff2", "w2"},
    {"LOUD.JS", "upper"},
    {"old.htm", "<p>"},
    {"LICENSE", "text"},
};

// Writes and signs a 1.8.0 bundle, loads it through load_stored_bundle with the matching public
// key, and makes it the running bundle; get() serves one path with kPolicy.
struct Served {
  TempDir tmp;
  KeyPair key;
  bundle::BundleState state;
  Served() {
    state.bundles_dir = tmp.path() / "bundles";
    write_signed_bundle(state.bundles_dir, "1.8.0", "1.8.0", kFiles, key);
    state.running = bundle::RunningBundle{
        "1.8.0", bundle::load_stored_bundle(state.bundles_dir, "1.8.0", key.public_key_base64())};
  }
  std::optional<shell::SchemeResponse> get(std::string_view path) {
    return loader::serve_stored_file(state, path, kPolicy);
  }
};

// A not-found answer is still a response, with status 404, no headers and an empty body; this is
// unlike the built-in case, where no response is returned at all.
void expect_not_found(const std::optional<shell::SchemeResponse>& response, std::string_view path) {
  ASSERT_TRUE(response) << path;
  EXPECT_EQ(response->status, 404) << path;
  EXPECT_TRUE(response->headers.empty()) << path;
  EXPECT_TRUE(response->body.empty()) << path;
}

TEST(BundleServer, ServesListedFilesWithTheirTypeAndThePolicy) {
  Served s;
  ASSERT_TRUE(s.state.running.stored);
  struct Case {
    std::string path;
    std::string file;
    std::string type;
  };
  // "/" and a doubled leading slash both resolve to index.html. The type for each file comes from
  // its extension alone.
  const Case cases[] = {
      {"/", "index.html", "text/html; charset=utf-8"},
      {"/index.html", "index.html", "text/html; charset=utf-8"},
      {"//index.html", "index.html", "text/html; charset=utf-8"},
      {"/js/app.js", "js/app.js", "text/javascript; charset=utf-8"},
      {"/app.css", "app.css", "text/css; charset=utf-8"},
      {"/bundle.json", "bundle.json", "application/json"},
      {"/favicon.png", "favicon.png", "image/png"},
      {"/fonts/Inter.woff2", "fonts/Inter.woff2", "font/woff2"},
      {"/LOUD.JS", "LOUD.JS", "application/octet-stream"},
      {"/old.htm", "old.htm", "application/octet-stream"},
      {"/LICENSE", "LICENSE", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    const auto response = s.get(c.path);
    ASSERT_TRUE(response) << c.path;
    EXPECT_EQ(response->status, 200) << c.path;
    EXPECT_EQ(response->headers, (std::vector<std::pair<std::string, std::string>>{
                                     {"Content-Type", c.type}, {"Content-Security-Policy", kPolicy}}))
        << c.path;
    EXPECT_EQ(response->body, kFiles.at(c.file)) << c.path;
  }
}

TEST(BundleServer, AnswersNotFoundForNamesOutsideTheManifest) {
  Served s;
  write_file(s.state.bundles_dir / "1.8.0" / "unlisted.js", "not in the manifest");
  // Names are neither percent-decoded nor case-folded. The manifest and signature files are not
  // served, and neither is a file on disk that the manifest does not list. Directory names, dot
  // segments and a trailing slash all answer 404.
  for (const char* path : {"/index%2Ehtml", "/%69ndex.html", "/INDEX.html", "/Index.html", "/manifest.json",
                           "/manifest.sig", "/unlisted.js", "/js", "/js/", "/../1.8.0/index.html",
                           "/./index.html", "/index.html/", "/missing.js"}) {
    expect_not_found(s.get(path), path);
  }
}

// The changed file and the removed file each answer 404, while index.html, which was left
// untouched, is still served from the same bundle.
TEST(BundleServer, AFileChangedOrRemovedOnDiskIsNotServedWhileTheOthersAre) {
  Served s;
  const fs::path folder = s.state.bundles_dir / "1.8.0";
  write_file(folder / "js/app.js", "export const stored = false;\n");
  fs::remove(folder / "app.css");
  expect_not_found(s.get("/js/app.js"), "js/app.js");
  expect_not_found(s.get("/app.css"), "app.css");
  EXPECT_EQ(s.get("/index.html")->status, 200);
  // Put back as it was, the file is served again: nothing is cached.
  write_file(folder / "js/app.js", kFiles.at("js/app.js"));
  EXPECT_EQ(s.get("/js/app.js")->status, 200);
}

// Once the running bundle has no stored copy, the server returns an empty optional for every path,
// "/" included, rather than a 404.
TEST(BundleServer, NothingWhileTheBuiltInBundleRuns) {
  Served s;
  s.state.set_running(bundle::RunningBundle{"1.7.0", std::nullopt});
  EXPECT_FALSE(s.get("/index.html"));
  EXPECT_FALSE(s.get("/"));
}

}  // namespace
