// Reading an adapter's reply: the identity test, the identity line and the reply text.
#include <gtest/gtest.h>

#include "adapter/exchange.h"

TEST(LooksLikeObdAdapter, MatchesAnyMarkerInAnyCase) {
  struct Case {
    const char* reply;
    bool adapter;
  } cases[] = {
      {"ATI\rELM327 v1.5\r\r>", true},
      {"elm327 v2.1", true},
      {"STN1110 r4.2", true},
      {"OBDLink MX+", true},
      {"Vgate v1.4", true},  // "V1." after upper-casing
      {"ICAR2 v2.3", true},
      {"?\r\r>", false},
      {"HELLO\r>", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(adapter::looks_like_obd_adapter(c.reply), c.adapter) << c.reply;
}

TEST(AdapterIdFromReply, TakesTheLastNonEchoLine) {
  struct Case {
    const char* reply;
    const char* ident;
  } cases[] = {
      {"ATI\r\rELM327 v1.5\r\r>", "ELM327 v1.5"},
      {"ati\rELM327 v2.1\r>", "ELM327 v2.1"},
      {"aTi\n  STN1170 v4.3  \n>", "STN1170 v4.3"},
      {"ATI\rELM327 v1.5\rOBDLink SX\r\r>", "OBDLink SX"},
      {"\r\r>", ""},
      {"ATI\r>", ""},
      {"ELM327 v1.5>junk", "junk"},
  };
  for (const auto& c : cases) EXPECT_EQ(adapter::adapter_id_from_reply(c.reply), c.ident) << c.reply;
}

TEST(ReplyText, DropsNulsAndReplacesInvalidBytes) {
  EXPECT_EQ(adapter::reply_text(std::string("\0\0\0", 3)), "");
  EXPECT_EQ(adapter::reply_text(std::string("41 00\0\r>", 8)), "41 00\r>");
  EXPECT_EQ(adapter::reply_text("\xFF>"), "\xEF\xBF\xBD>");
}
