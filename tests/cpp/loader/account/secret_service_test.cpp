// The Secret Service store against a real gnome-keyring on a bus of the test's own, and on a bus
// where no Secret Service answers. Run through tests/fixtures/dbus/with-secrets.sh.
#include "loader/account/secret_service.h"

#include <gtest/gtest.h>

namespace {

TEST(WithKeyring, StoresReadsBackReplacesAndClearsOneItemPerApplication) {
  // Two stores with different application names, each cleared first so items from earlier runs
  // cannot affect the checks.
  auto store = loader::make_secret_service_store("test.vexmora.one");
  auto other = loader::make_secret_service_store("test.vexmora.two");
  ASSERT_TRUE(store->clear());
  ASSERT_TRUE(other->clear());

  // An empty keyring is a successful lookup holding no token, which is distinct from the failed
  // lookup of the test without the service.
  auto none = store->lookup();
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none.value(), std::nullopt);

  ASSERT_TRUE(store->store("tok-first"));
  // A second store replaces the first, leaving one item per application.
  ASSERT_TRUE(store->store("tok-second"));
  ASSERT_TRUE(other->store("tok-other"));
  EXPECT_EQ(store->lookup().value(), "tok-second");
  EXPECT_EQ(other->lookup().value(), "tok-other");

  ASSERT_TRUE(store->clear());
  EXPECT_EQ(store->lookup().value(), std::nullopt);
  EXPECT_EQ(other->lookup().value(), "tok-other") << "clearing one application left the other alone";
  ASSERT_TRUE(other->clear());
}

TEST(WithKeyring, TheTokenStoreKeepsTheTokenInTheKeyring) {
  // keep and forget go to the keyring, so a separate store with the same name sees both the kept
  // token and its removal.
  loader::TokenStore tokens(loader::make_secret_service_store("test.vexmora.tokens"));
  tokens.keep("tok-kept");
  auto direct = loader::make_secret_service_store("test.vexmora.tokens");
  EXPECT_EQ(direct->lookup().value(), "tok-kept");
  tokens.forget();
  EXPECT_EQ(direct->lookup().value(), std::nullopt);
}

// With no service answering, every call returns an error.
TEST(WithoutSecretService, EveryCallFailsAtOnceAndTheTokenStoreFallsBackToMemory) {
  auto store = loader::make_secret_service_store("test.vexmora.none");
  EXPECT_FALSE(store->lookup());
  EXPECT_FALSE(store->store("tok"));
  EXPECT_FALSE(store->clear());

  // The token store still keeps a token for the process in memory when the keyring cannot be used.
  loader::TokenStore tokens(loader::make_secret_service_store("test.vexmora.none"));
  EXPECT_EQ(tokens.read(), std::nullopt);
  tokens.keep("tok-memory");
  EXPECT_EQ(tokens.read(), "tok-memory");
  tokens.forget();
  EXPECT_EQ(tokens.read(), std::nullopt);
}

}  // namespace
