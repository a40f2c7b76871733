// Reading an adapter's reply: the identity test, the identity line and the reply text.
#include <gtest/gtest.h>

#include "adapter/exchange.h"
#include "adapter/reply_owner.h"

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

// Which command a reply shows itself to answer, and which owed reply it could be.
TEST(ReplyOwner, KnowsARequestsOwnReplyByWhatItSays) {
  struct Case {
    const char* reply;
    const char* key;
    bool proves;
    bool fits;  // as the whole reply of `key`
  } cases[] = {
      {"010C\r41 0C 1A F8\r\r>", "010C", true, true},                  // its echo
      {"7E8 04 41 0C 1A F8\r\r>", "010C", true, true},                  // service and PID
      {"7E8 06 41 01 82 07 65 00\r\r>", "0111", false, false},          // another PID
      {"7E8 06 41 01 82 07 65 00\r\r>", "03", false, false},            // another service
      {"7E8 10 0E 41 0C 1A F8 0D 32\r7E8 21 05\r\r>", "010D0C", true, true},  // any PID asked
      {"41 0C 1A F8\r\r>", "010C", true, true},                         // without headers
      {"00E\r0: 49 02 01 31 46 54\r1: 46 57\r\r>", "0902", true, true},
      {"18 DA F1 10 03 41 0D 32\r\r>", "010D", true, true},             // 29-bit CAN
      {"7E8 06 43 02 03 01 04 20\r7EA 03 7F 22 11\r\r>", "03", true, true},
      {"7E8 03 7F 01 12\r\r>", "0151", false, true},                     // refused: unsure
      {"NO DATA\r\r>", "0151", false, true},
      {"CAN ERROR\r\r>", "03", false, true},
      {"OK\r\r>", "0100", false, false},
      {"ATE0\rOK\r\r>", "0100", false, false},                          // another's echo
      {"0111\r41 11 33\r\r>", "0101", false, false},
      {"OK\r\r>", "ATE0", false, true},
      {"12.6V\r\r>", "ATRV", false, true},
      {"7E8 04 41 0C 1A F8\r\r>", "ATRV", false, false},
      {"\r\rELM327 v1.5\r\r>", "ATZ", true, true},
      {"OK\r\r>", "ATZ", false, false},                                 // a reset says who it is
      {"\r\rELM327 v1.5\r\r>", "ATE0", false, false},
      {"ELM327 v1.5\r\r>", "ATI", true, true},
      {"?\r\r>", "ATI", false, true},
      {"STOPPED\r\r>", "", false, true},                                // a lone CR: anything
  };
  for (const auto& c : cases) {
    EXPECT_EQ(adapter::reply_proves(c.reply, c.key), c.proves) << c.key << " " << c.reply;
    EXPECT_EQ(adapter::reply_fits(c.reply, {c.key, adapter::OwedKind::Whole}), c.fits) << c.key << " " << c.reply;
  }
  // What is still to come of a reply that came without its prompt, or was cut short; and what an
  // adapter makes of a command whose first character stopped a request.
  using adapter::OwedKind;
  EXPECT_TRUE(adapter::reply_fits(">", {"0101", OwedKind::PromptOnly}));
  EXPECT_FALSE(adapter::reply_fits("NO DATA\r\r>", {"0101", OwedKind::PromptOnly}));
  EXPECT_TRUE(adapter::reply_fits("7E8 21 05 5A\r\r>", {"0100", OwedKind::Rest}));
  EXPECT_FALSE(adapter::reply_fits("ATI\rELM327 v1.5\r\r>", {"0100", OwedKind::Rest}));
  EXPECT_TRUE(adapter::reply_fits("?\r\r>", {"TI", OwedKind::Garble}));
  EXPECT_TRUE(adapter::reply_fits("TI\r?\r\r>", {"TI", OwedKind::Garble}));
  EXPECT_FALSE(adapter::reply_fits("OK\r\r>", {"TI", OwedKind::Garble}));
  EXPECT_TRUE(adapter::reply_ended("7E8 06 41 01 82 07 65 00\r\r"));
  EXPECT_FALSE(adapter::reply_ended("7E8 10 0E 41 0C\r"));
}
