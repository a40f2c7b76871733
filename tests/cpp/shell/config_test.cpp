// The loader's configuration: page policy, permissions, the capability, the embedded page files
// and the options of the window "main".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "loader/config.h"
#include "loader/setup_app.h"
#include "shell/access.h"
#include "shell/scheme.h"

namespace {

TEST(LoaderConfig, PolicyKeepsEveryWordButTheLoopbackBridgeAddress) {
  EXPECT_EQ(loader::CONTENT_SECURITY_POLICY,
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
            "font-src 'self'; connect-src ipc:");
  EXPECT_EQ(loader::CONTENT_SECURITY_POLICY.find("localhost"), std::string_view::npos);
  // The policy must match word for word. The `find` check pins that no loopback host name appears
  // anywhere in it. The last check requires the generated context's `csp` to equal this same
  // constant.
  EXPECT_EQ(loader::build_generated_context().csp, loader::CONTENT_SECURITY_POLICY);
}

// Each command gives two identifiers, its name with underscores turned to hyphens and prefixed by
// `allow-` or `deny-`, for example `adapter_close` becomes `allow-adapter-close` then
// `deny-adapter-close`. The pairs follow the command order listed in the capability test below.
TEST(LoaderConfig, TwoPermissionsPerCommandFormedByOneRule) {
  std::vector<std::string> names;
  for (const auto& p : loader::app_permissions()) names.push_back(p.identifier);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "allow-adapter-close", "deny-adapter-close", "allow-adapter-open", "deny-adapter-open",
                       "allow-adapter-ports", "deny-adapter-ports", "allow-adapter-send", "deny-adapter-send",
                       "allow-api-request",   "deny-api-request",   "allow-app-log",      "deny-app-log",
                       "allow-bundle-apply",  "deny-bundle-apply",  "allow-bundle-check", "deny-bundle-check",
                       "allow-bundle-info",   "deny-bundle-info",   "allow-open-url",     "deny-open-url",
                       "allow-save-text",     "deny-save-text",     "allow-token-clear",  "deny-token-clear",
                       "allow-token-keep",    "deny-token-keep",    "allow-token-read",   "deny-token-read"}));
  EXPECT_EQ(loader::PERMISSION_SET, "__app-acl__");
}

// Here `open_url` is both allowed and denied, so the deny wins and it drops out. `deny-save-text`
// has no allow to cancel and adds nothing, which leaves `app_log` alone.
TEST(LoaderConfig, ResolvingPermissionsLetsADenyWin) {
  EXPECT_EQ(loader::resolve_permissions({"allow-app-log", "allow-open-url", "deny-open-url", "deny-save-text"}),
            (std::vector<std::string>{"app_log"}));
  // Only the exact hyphenated `allow-` form grants anything. An underscore spelling, a bare
  // command name or an unknown command each resolve to nothing.
  EXPECT_TRUE(loader::resolve_permissions({"allow-app_log", "app_log", "allow-nothing"}).empty());
}

TEST(LoaderConfig, TheOneCapabilityGrantsEveryCommandToMainOnTheAppOrigin) {
  auto config = loader::build_generated_context();
  EXPECT_EQ(config.product_name, "Vexmora");
  EXPECT_EQ(config.version, "0.2.0");
  EXPECT_FALSE(config.identifier.empty());
  EXPECT_EQ(config.app_origin, "kvq://localhost");
  // `ASSERT` ends the test before `capabilities[0]` is read when the list is not exactly one long.
  ASSERT_EQ(config.capabilities.size(), 1u);
  const auto& cap = config.capabilities[0];
  EXPECT_EQ(cap.windows, std::vector<std::string>{"main"});
  EXPECT_EQ(cap.origins, std::vector<std::string>{"kvq://localhost"});
  EXPECT_EQ(cap.commands, (std::vector<std::string>{"adapter_close", "adapter_open", "adapter_ports",
                                                    "adapter_send", "api_request", "app_log", "bundle_apply",
                                                    "bundle_check", "bundle_info", "open_url", "save_text",
                                                    "token_clear", "token_keep", "token_read"}));
  EXPECT_TRUE(shell::is_permitted(config.capabilities, "main", "kvq://localhost", "bundle_info"));
  EXPECT_FALSE(shell::is_permitted(config.capabilities, "main", "http://kvq.localhost", "bundle_info"));
  EXPECT_FALSE(shell::is_permitted(config.capabilities, "other", "kvq://localhost", "bundle_info"));
}

TEST(LoaderConfig, EveryAppFileIsEmbeddedByteForByte) {
  namespace fs = std::filesystem;
  auto config = loader::build_generated_context();
  fs::path app = fs::path(VEXMORA_SOURCE_DIR) / "app";
  size_t on_disk = 0;
  // Files whose names start with a dot are skipped and not counted. The final size check therefore
  // compares the embedded files against the visible ones only.
  for (const auto& entry : fs::recursive_directory_iterator(app)) {
    if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') continue;
    ++on_disk;
    // The served path is relative to `app` with forward slashes and a leading slash, so
    // `app/js/x.js` is looked up as `/js/x.js`.
    std::string path = "/" + fs::relative(entry.path(), app).generic_string();
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto served = shell::serve_page_file(config, path);
    ASSERT_TRUE(served) << path;
    // The file is read in binary mode, so the embedded body must equal the disk bytes exactly,
    // line endings included.
    EXPECT_TRUE(served->body == bytes.str()) << path;
    // The first header is the content type, matching the header order pinned in the page files
    // test.
    EXPECT_EQ(served->headers.at(0).second, shell::content_type_for(path)) << path;
  }
  // Every disk file was found above. Equal counts therefore also mean nothing extra is embedded.
  EXPECT_EQ(config.page_files.size(), on_disk);
}

TEST(LoaderConfig, WindowIconIsAPng) {
  auto icon = loader::build_generated_context().window_icon_png;
  // At least nine bytes are required so that the eight-byte signature slice below always has its
  // full length.
  ASSERT_GT(icon.size(), 8u);
  EXPECT_EQ(icon.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
}

TEST(MainWindow, OptionsOfTheOnlyWindow) {
  auto options = loader::main_window_options("kvq://localhost/index.html");
  EXPECT_EQ(options.label, "main");
  EXPECT_EQ(options.title, "Vexmora");
  EXPECT_EQ(options.url, "kvq://localhost/index.html");
  EXPECT_EQ(std::make_pair(options.width, options.height), std::make_pair(1320, 840));
  EXPECT_EQ(std::make_pair(options.min_width, options.min_height), std::make_pair(1000, 660));
  EXPECT_TRUE(options.dark_theme);
}

}  // namespace
