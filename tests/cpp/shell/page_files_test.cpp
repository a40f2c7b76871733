// Built-in page files: lookup by path, decompression, policy and content type headers.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "shell/scheme.h"

namespace {

// The buffer starts at the encoder's worst-case bound plus slack. `BrotliEncoderCompress`
// overwrites `size` with the bytes it wrote, and `resize` trims to that.
std::string brotli(const std::string& text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(ContentTypeFor, GoesByTheExactExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/js/app.js", "text/javascript; charset=utf-8"},
      {"/m.mjs", "text/javascript; charset=utf-8"},
      {"/app.css", "text/css; charset=utf-8"},
      {"/bundle.json", "application/json"},
      {"/favicon.png", "image/png"},
      {"/a.jpg", "image/jpeg"},
      {"/a.jpeg", "image/jpeg"},
      {"/i.svg", "image/svg+xml"},
      {"/fonts/inter-Bold.woff", "font/woff"},
      {"/f.woff2", "font/woff2"},
      {"/APP.JS", "application/octet-stream"},
      {"/page.htm", "application/octet-stream"},
      {"/LICENSE", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
  };
  // Matching is case-sensitive and looks only at the final extension. `/APP.JS`, `.htm`, a name
  // without an extension and `.tar.gz` all fall back to `application/octet-stream`.
  for (auto [path, type] : cases) EXPECT_EQ(shell::content_type_for(path), type) << path;
}

class PageFilesTest : public ::testing::Test {
 protected:
  PageFilesTest() {
    // `packed` is a member so the compressed bytes outlive the constructor. The `/broken.js` entry
    // holds plain text, not brotli data.
    packed = {brotli("<!doctype html><title>t</title>"), brotli(std::string(100000, 'x') + "end"), brotli("")};
    files = {{"/index.html", packed[0]}, {"/js/big.js", packed[1]}, {"/empty.css", packed[2]},
             {"/broken.js", std::string_view("not brotli at all")}};
    config.csp = "default-src 'self'";
    config.page_files = files;
  }
  std::vector<std::string> packed;
  std::vector<shell::EmbeddedFile> files;
  shell::Config config;
};

TEST_F(PageFilesTest, ServesDecompressedWithTypeThenPolicy) {
  auto page = shell::serve_page_file(config, "/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<!doctype html><title>t</title>");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Content-Type comes first and the policy header second; the comparison checks this order as
  // well as the values.
  EXPECT_EQ(page->headers, (Headers{{"Content-Type", "text/html; charset=utf-8"},
                                    {"Content-Security-Policy", "default-src 'self'"}}));

  // The root path serves the same body as `/index.html`.
  auto root = shell::serve_page_file(config, "/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->body, page->body);

  auto big = shell::serve_page_file(config, "/js/big.js");
  ASSERT_TRUE(big);
  // 100000 `x` characters plus `end` give 100003 bytes, and the suffix from offset 99998 is the
  // last five, `xxend`.
  EXPECT_EQ(big->body.size(), 100003u);
  EXPECT_EQ(big->body.substr(99998), "xxend");

  auto empty = shell::serve_page_file(config, "/empty.css");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->body, "");
}

TEST_F(PageFilesTest, UnknownOrDamagedFilesAreAbsent) {
  // Lookup is exact on the path string. A missing leading slash, a case change, a query, a doubled
  // slash, a dot segment, a percent escape or an empty path all find nothing. `/broken.js` is
  // present but fails to decompress, so it is reported as absent too.
  for (const char* path : {"/missing.js", "index.html", "/INDEX.HTML", "/index.html?x", "//index.html",
                           "/js/../index.html", "/%69ndex.html", "/broken.js", ""}) {
    EXPECT_FALSE(shell::serve_page_file(config, path).has_value()) << path;
  }
}

}  // namespace
