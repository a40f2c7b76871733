// Which channel addresses a check may use, the channel base, the address from the
// environment, and where the channel's redirects may lead.
#include <gtest/gtest.h>

#include <cstdlib>

#include "bundle/update_check.h"
#include "loader/update_check.h"
#include "loader/update_fetch.h"

namespace {

TEST(ChannelRules, AllowedAddresses) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"https://updates.example.test/channel/stable/", true},
      {"https://", true},
      {"http://localhost:8123/channel/stable/", true},
      {"http://localhost/channel/stable", true},
      {"http://localhost", true},
      {"http://127.0.0.1:9/channel/stable/", true},
      {"http://127.0.0.1?x", true},
      {"", false},
      {"HTTPS://updates.example.test/", false},
      {"Http://localhost/", false},
      {"http://example.test/channel/stable/", false},
      {"http://localhost.example.test/", false},
      {"http://localhost@example.test/", false},
      {"http://localhost:80@example.test/", false},
      {"http://localhost:/", false},
      {"http://127.0.0.1.example.test/", false},
      {"http://127.0.0.10/", false},
      {"ftp://localhost/", false},
      {" https://updates.example.test/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(bundle::is_allowed_channel_address(c.address), c.allowed) << c.address;
}

// A trailing slash is added when it is missing and never doubled.
TEST(ChannelRules, BaseEndsInOneSlash) {
  EXPECT_EQ(bundle::channel_base("https://u.example.test/channel/stable"), "https://u.example.test/channel/stable/");
  EXPECT_EQ(bundle::channel_base("https://u.example.test/channel/stable/"), "https://u.example.test/channel/stable/");
}

// KVQ_UPDATE_URL overrides the built-in address without being checked for allowance here; the
// empty value is passed through as it is. The variable is cleared at the end because the
// environment is shared by the whole test process.
TEST(ChannelRules, AddressFromTheEnvironment) {
  ::unsetenv("KVQ_UPDATE_URL");
  const std::string built_in = loader::update_channel_address();
  EXPECT_TRUE(built_in.ends_with("/channel/stable/")) << built_in;
  ::setenv("KVQ_UPDATE_URL", "http://localhost:1/c/", 1);
  EXPECT_EQ(loader::update_channel_address(), "http://localhost:1/c/");
  ::setenv("KVQ_UPDATE_URL", "", 1);
  EXPECT_EQ(loader::update_channel_address(), "");  // set but empty: refused by the check
  ::setenv("KVQ_UPDATE_URL", "http://localhost/\xff", 1);
  EXPECT_EQ(loader::update_channel_address(), built_in);  // not UTF-8: as if unset
  ::unsetenv("KVQ_UPDATE_URL");
}

TEST(ChannelRules, RedirectsKeepToHttpsOrTheLoopbackChannelsOwnOrigin) {
  struct Case {
    const char* channel;
    const char* to;
    bool followed;
  };
  const Case cases[] = {
      {"https://u.example.test/channel/", "https://cdn.example.test/x", true},
      {"https://u.example.test/channel/", "http://u.example.test/x", false},
      {"https://u.example.test/channel/", "http://127.0.0.1:8123/x", false},
      {"https://u.example.test/channel/", "ftp://u.example.test/x", false},
      {"http://127.0.0.1:8123/channel/", "http://127.0.0.1:8123/other", true},
      {"http://127.0.0.1:8123/channel/", "https://cdn.example.test/x", true},
      {"http://127.0.0.1:8123/channel/", "http://127.0.0.1:8124/channel/", false},
      {"http://127.0.0.1:8123/channel/", "http://localhost:8123/channel/", false},
      {"http://127.0.0.1:8123/channel/", "http://example.test:8123/channel/", false},
      {"http://localhost:8123/channel/", "http://LOCALHOST:8123/x", true},
  };
  for (const Case& c : cases) {
    // The policy is called directly with a made-up 302 hop, so no request reaches the network. The
    // test also checks that no hop is ever answered with follow_without_secrets.
    const net::Request client = loader::update_client(c.channel);
    ASSERT_TRUE(client.redirect_policy);
    const net::Verdict verdict = client.redirect_policy(net::Hop{c.channel, c.to, 302});
    EXPECT_EQ(verdict == net::Verdict::follow, c.followed) << c.channel << " -> " << c.to;
    EXPECT_NE(verdict, net::Verdict::follow_without_secrets);
  }
}

}  // namespace
