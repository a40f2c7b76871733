// The token store's rule over a scripted protected store: the protected store first, this run's
// memory only while that store has not taken the token.
#include "loader/account/token_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// A protected store whose answers the test switches on and off.
struct ScriptedStore final : loader::SecretStore {
  struct Script {
    bool answers = true;         // false: every call fails, as with no Secret Service
    bool refuses_store = false;  // a locked collection: lookups answer, storing fails
    std::optional<std::string> item;
  };
  explicit ScriptedStore(std::shared_ptr<Script> script) : script(std::move(script)) {}

  vex::Outcome<std::optional<std::string>> lookup() override {
    if (!script->answers) return vex::fail("no service");
    return script->item;
  }
  vex::Outcome<vex::Unit> store(const std::string& token) override {
    if (!script->answers || script->refuses_store) return vex::fail("no service");
    script->item = token;
    return vex::Unit{};
  }
  vex::Outcome<vex::Unit> clear() override {
    if (!script->answers) return vex::fail("no service");
    script->item.reset();
    return vex::Unit{};
  }
  std::shared_ptr<Script> script;
};

struct Fixture {
  std::shared_ptr<ScriptedStore::Script> script = std::make_shared<ScriptedStore::Script>();
  loader::TokenStore store{std::make_unique<ScriptedStore>(script)};
};

TEST(TokenStore, KeptInTheProtectedStoreAndNotInMemory) {
  Fixture f;
  EXPECT_EQ(f.store.read(), std::nullopt);
  f.store.keep("tok-1");
  EXPECT_EQ(f.script->item, "tok-1");
  EXPECT_EQ(f.store.read(), "tok-1");
  // The protected store went away: nothing was kept in memory behind it.
  f.script->answers = false;
  EXPECT_EQ(f.store.read(), std::nullopt);
}

// A token with a control character would come back cut at a NUL or could add a header line:
// it is kept nowhere, and the token kept before stays, in the protected store or in memory.
TEST(TokenStore, ATokenWithAControlCharacterIsKeptNowhere) {
  const std::string refused[] = {std::string("tok\0x", 5), "tok\r\nX-Injected: 1", "tok\t1",
                                 "\x1Ftok", "tok\x7F"};
  for (bool answers : {true, false}) {
    for (const std::string& token : refused) {
      Fixture f;
      f.script->answers = answers;
      ASSERT_TRUE(f.store.keep("tok-1"));
      const auto kept = f.store.keep(token);
      ASSERT_FALSE(kept);
      EXPECT_EQ(kept.error(), "Invalid device token.");
      EXPECT_EQ(f.store.read(), "tok-1");
    }
  }
  EXPECT_TRUE(loader::check_device_token("tok-\xC3\xA9\xC2\x85 ~"));  // other text is a token
}

TEST(TokenStore, WithoutAnAnsweringStoreTheTokenLivesInMemoryForTheRun) {
  for (bool locked_only : {false, true}) {
    Fixture f;
    f.script->answers = locked_only;
    f.script->refuses_store = locked_only;
    f.store.keep("tok-mem");
    EXPECT_EQ(f.script->item, std::nullopt) << locked_only;
    EXPECT_EQ(f.store.read(), "tok-mem") << locked_only;
    f.store.keep("tok-mem-2");
    EXPECT_EQ(f.store.read(), "tok-mem-2") << locked_only;
    f.store.forget();
    EXPECT_EQ(f.store.read(), std::nullopt) << locked_only;
  }
}

TEST(TokenStore, AStoreThatAnswersAgainTakesOverFromMemory) {
  Fixture f;
  f.script->answers = false;
  f.store.keep("tok-early");
  f.script->answers = true;
  // Nothing stored yet: the memory copy still serves.
  EXPECT_EQ(f.store.read(), "tok-early");
  f.store.keep("tok-late");
  EXPECT_EQ(f.script->item, "tok-late");
  f.script->answers = false;
  EXPECT_EQ(f.store.read(), std::nullopt) << "the earlier memory copy must be gone";
}

TEST(TokenStore, ForgetClearsBothPlacesAndAFailedClearIsIgnored) {
  Fixture f;
  f.store.keep("tok-1");
  f.store.forget();
  EXPECT_EQ(f.script->item, std::nullopt);
  EXPECT_EQ(f.store.read(), std::nullopt);

  f.script->answers = false;
  f.store.keep("tok-2");
  f.store.forget();  // the clear fails; the memory copy goes all the same
  EXPECT_EQ(f.store.read(), std::nullopt);
}

}  // namespace
