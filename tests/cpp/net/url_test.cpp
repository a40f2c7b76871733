// Origins of addresses as redirect policies compare them.
#include <gtest/gtest.h>

#include "net/url.h"

namespace {

// Scheme and host are lowered, the port defaults by scheme (443 for https, 80 for http), and path,
// query and fragment are dropped. Any other scheme, a relative path or an empty string gives no
// origin.
TEST(Url, OriginOfHttpAndHttpsAddresses) {
  struct Case {
    const char* url;
    std::optional<net::Origin> origin;
  };
  const Case cases[] = {
      {"https://Updates.Example.TEST/channel/", net::Origin{"https", "updates.example.test", 443}},
      {"HTTP://127.0.0.1:8123/a?b#c", net::Origin{"http", "127.0.0.1", 8123}},
      {"http://localhost/x", net::Origin{"http", "localhost", 80}},
      {"ftp://example.test/", std::nullopt},
      {"file:///etc/hostname", std::nullopt},
      {"/relative/path", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(net::origin_of(c.url), c.origin) << c.url;
}

TEST(Url, LoopbackHosts) {
  EXPECT_TRUE(net::is_loopback_host(*net::origin_of("http://127.0.0.1:9/")));
  EXPECT_TRUE(net::is_loopback_host(*net::origin_of("http://LOCALHOST:9/")));
  EXPECT_FALSE(net::is_loopback_host(*net::origin_of("http://127.0.0.2/")));
  EXPECT_FALSE(net::is_loopback_host(*net::origin_of("http://localhost.example.test/")));
}

}  // namespace
