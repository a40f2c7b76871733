// The command exchange against the fake adapter, over loopback TCP and over a pty alike.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "adapter/commands.h"
#include "link_test_support.h"

using namespace link_tests;
using adapter::adapter_close_blocking;

namespace {

const std::string ANSWER_0100 = "0100\r41 00 BE 3F A8 13\r\r>";
const std::string ANSWER_ATI = "ATI\rELM327 v1.5\r\r>";

// Parameter: true for a WiFi (TCP) link, false for a serial link on the fake's pty.
class LinkExchange : public ::testing::TestWithParam<bool> {
 protected:
  bool wifi() const { return GetParam(); }

  vex::Outcome<adapter::OpenedAdapter> open_on(FakeElm327& fake) {
    return wifi() ? adapter_open_blocking(state, "wifi", fake.tcp(), std::nullopt)
                  : adapter_open_blocking(state, "serial", fake.pty(), 38400);
  }

  // Starts the fake with `flags`, opens the adapter on it and empties the fake's log.
  void open(std::vector<std::string> flags = {}) {
    fake = std::make_unique<FakeElm327>(std::move(flags));
    auto opened = open_on(*fake);
    ASSERT_TRUE(opened.ok()) << opened.error();
    fake->control("clear");
  }

  // The fake ends a pty flood once it finds the port closed; a reopen must not come first.
  void wait_until_the_fake_saw_the_pty_closed() {
    for (int i = 0; i < 500; ++i) {
      for (const auto& e : fake->wire()) {
        if (e[0] == "closed") return;
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    FAIL() << "the fake never found the pty closed";
  }

  vex::Outcome<std::string> send(const std::string& cmd, int ms) {
    return adapter_send_blocking(state, cmd, milliseconds(ms));
  }

  Adapter state;
  std::unique_ptr<FakeElm327> fake;
};

TEST_P(LinkExchange, OpensWithAWakeThenIdentifies) {
  FakeElm327 f;
  auto opened = open_on(f);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(adapter::to_json(opened.value()).dump(),
            wifi() ? R"({"baud":null,"ident":"ELM327 v1.5"})" : R"({"baud":38400,"ident":"ELM327 v1.5"})");
  EXPECT_EQ(f.received(), "\rATI\r");
}

// An adapter that answers every command half a second late, the wake included: it opens, and
// opens again after its link was closed, when the wake repeats the last command (the fake, as a
// real adapter, runs its last command again on a lone carriage return).
TEST_P(LinkExchange, AnAdapterAnsweringHalfASecondLateOpensAndOpensAgain) {
  fake = std::make_unique<FakeElm327>(std::vector<std::string>{"--delay", "*=500", "--repeat"});
  for (int round = 0; round < 3; ++round) {
    auto opened = open_on(*fake);
    ASSERT_TRUE(opened.ok()) << "open " << round << ": " << opened.error();
    EXPECT_EQ(opened.value().ident, "ELM327 v1.5") << round;
    auto reply = send("0100", 2000);
    ASSERT_TRUE(reply.ok()) << round << ": " << reply.error();
    EXPECT_EQ(reply.value(), ANSWER_0100) << round;
    ASSERT_TRUE(adapter_close_blocking(state).ok());
  }
}

// Adapters of stricter habits than an ELM327's open, with nothing but the wake and ATI on the
// wire: one that answers a first bare CR with its echo alone (no prompt) and takes a command with
// a blank in front for a spaced AT command, answering only its echo; one that sends nothing at
// all for a bare CR, with its echo on and off.
TEST_P(LinkExchange, AdaptersThatDoNotPromptAfterTheWakeOpen) {
  const std::vector<std::vector<std::string>> habits = {
      {"--lone-cr-echo", "--no-leading-blank"},
      {"--silent", "", "--no-leading-blank"},
      {"--silent", "", "--no-leading-blank", "--no-echo"},
  };
  for (const auto& flags : habits) {
    FakeElm327 f(flags);
    auto opened = open_on(f);
    ASSERT_TRUE(opened.ok()) << flags[0] << ": " << opened.error();
    EXPECT_EQ(opened.value().ident, "ELM327 v1.5") << flags[0];
    EXPECT_EQ(f.received(), "\rATI\r") << flags[0];
    auto reply = adapter_send_blocking(state, "0100", milliseconds(2000));
    ASSERT_TRUE(reply.ok()) << flags[0] << ": " << reply.error();
    EXPECT_NE(reply.value().find("41 00 BE 3F A8 13\r\r>"), std::string::npos) << flags[0];
  }
}

// An adapter that cannot be interrupted answers every command in turn, one of them long after
// its exchange gave up: each later exchange still reads its own reply, and nothing but the
// commands themselves went to the adapter.
TEST_P(LinkExchange, AnAdapterAnsweringInTurnLongAfterAnExchangeGaveUpKeepsEveryReplyInStep) {
  open({"--uninterruptible", "--no-echo", "--late-once", "0101=2500", "--reply", "0101=7E8 06 41 01 82 07 65 00",
        "--reply", "0111=7E8 03 41 11 33", "--reply", "03=7E8 06 43 02 03 01 04 20", "--reply", "ATRV=12.6V"});
  EXPECT_EQ(send("0101", 500).error(), "No reply from the adapter.");
  EXPECT_EQ(send("0111", 2000).value(), "7E8 03 41 11 33\r\r>");
  EXPECT_EQ(send("03", 2000).value(), "7E8 06 43 02 03 01 04 20\r\r>");
  EXPECT_EQ(send("ATRV", 2000).value(), "12.6V\r\r>");
  EXPECT_EQ(fake->received(), "0101\r0111\r03\rATRV\r");
}

// A reply that came without its prompt costs only its own exchange: the replies after it are
// their commands' own, whether what they say names their request (an OBD answer's service and
// PID) or not ("OK", a voltage); and a reset that answered nothing at all is no reply owed before
// "OK" to the next command, echo on or off.
TEST_P(LinkExchange, AReplyWithoutItsPromptOrASilentResetCostsNoLaterExchange) {
  open({"--no-echo", "--no-prompt", "0101", "--reply", "0101=7E8 06 41 01 82 07 65 00", "--reply",
        "0111=7E8 03 41 11 33", "--reply", "ATRV=12.6V"});
  EXPECT_EQ(send("0101", 300).value(), "7E8 06 41 01 82 07 65 00");
  EXPECT_EQ(send("0111", 2000).value(), "7E8 03 41 11 33\r\r>");
  EXPECT_EQ(send("0101", 300).value(), "7E8 06 41 01 82 07 65 00");
  EXPECT_EQ(send("ATRV", 2000).value(), "12.6V\r\r>");
  EXPECT_EQ(send("ATL0", 2000).value(), "OK\r\r>");
  for (const bool echo : {false, true}) {
    std::vector<std::string> flags{"--silent", "ATZ"};
    if (!echo) flags.emplace_back("--no-echo");
    open(flags);
    EXPECT_EQ(send("ATZ", 300).error(), "No reply from the adapter.") << echo;
    EXPECT_EQ(send("ATE0", 2000).value(), echo ? "ATE0\rOK\r\r>" : "OK\r\r>") << echo;
    EXPECT_EQ(send("ATL0", 2000).value(), "OK\r\r>") << echo;
  }
}

// A new link's wake repeats the last command of the one before, an OBD request the car now
// answers slowly: ATI stops it, as any byte stops a running request, and goes out again once
// the adapter has said "STOPPED"; ATI reads its own reply.
TEST_P(LinkExchange, AWakeThatRepeatsASlowRequestIsStoppedByTheIdentification) {
  open({"--repeat", "--delay", "0100=1500"});
  auto reply = send("0100", 2000);
  ASSERT_TRUE(reply.ok()) << reply.error();
  ASSERT_TRUE(adapter_close_blocking(state).ok());
  fake->control("clear");
  auto opened = open_on(*fake);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened.value().ident, "ELM327 v1.5");
  EXPECT_EQ(transcript(*fake), "\rATI\rSTOPPED\r\r>ATI\r" + ANSWER_ATI);
}

// An adapter that loses only the character that stopped a request, as the ELM327 chip does, runs
// the rest of the command's line as a command of its own and answers it "?" before the command
// goes out again: that "?" is not the command's reply, echo on or off, at open (ATI stopping the
// wake's repeat of a slow request) and mid-session (ATE0 stopping a request that timed out).
TEST_P(LinkExchange, TheRestOfAStoppingCommandIsNotItsReply) {
  for (const bool echo : {true, false}) {
    // The rest of a line is answered a little after "STOPPED", as the chip runs it next.
    std::vector<std::string> flags{"--repeat",  "--keep-after-stop", "--delay", "0100=1500", "--delay",
                                   "TI=30",     "--delay",           "TE0=30"};
    if (!echo) flags.emplace_back("--no-echo");
    open(flags);
    ASSERT_TRUE(send("0100", 2000).ok()) << echo;
    ASSERT_TRUE(adapter_close_blocking(state).ok());
    auto opened = open_on(*fake);
    ASSERT_TRUE(opened.ok()) << echo << ": " << opened.error();
    EXPECT_EQ(opened.value().ident, "ELM327 v1.5") << echo;
    EXPECT_EQ(send("0100", 300).error(), "No reply from the adapter.") << echo;
    EXPECT_EQ(send("ATE0", 2000).value(), echo ? "ATE0\rOK\r\r>" : "OK\r\r>") << echo;
    EXPECT_EQ(send("ATL0", 2000).value(), "OK\r\r>") << echo;
    const std::string wire = transcript(*fake);
    EXPECT_NE(wire.find("STOPPED\r\r>"), std::string::npos) << wire;
    EXPECT_NE(wire.find(echo ? "TE0\r?\r\r>" : "?\r\r>"), std::string::npos) << wire;
  }
}

TEST_P(LinkExchange, CollectsASplitReplyUpToThePrompt) {
  open({"--split", "3", "--gap", "20"});
  milliseconds took;
  auto reply = timed(took, [&] { return send("0100", 4000); });
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), ANSWER_0100);
  EXPECT_LT(took.count(), 3000) << "returned at the prompt, not at the deadline";
}

TEST_P(LinkExchange, ReturnsAReplyWithoutPromptAtTheDeadline) {
  open({"--no-prompt", "0100"});
  milliseconds took;
  auto reply = timed(took, [&] { return send("0100", 300); });
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), "0100\r41 00 BE 3F A8 13");
  EXPECT_GE(took.count(), 300);
}

TEST_P(LinkExchange, TimeOutKeepsTheLinkAndTheNextExchangeDropsTheLateRemainder) {
  open({"--delay", "0100=300"});
  auto late = send("0100", 100);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "No reply from the adapter.");
  std::this_thread::sleep_for(milliseconds(400));  // the late answer arrives meanwhile
  auto next = send("ATI", 2000);
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next.value(), ANSWER_ATI);
}

// An exchange that gave up leaves the adapter answering it: the next exchange waits a while for
// that late answer's prompt before it writes, or stops the OBD request with its own command (the
// fake answers "STOPPED" to a byte that comes while it answers one, and loses the command, which
// then goes out again), and reads its own reply.
TEST_P(LinkExchange, AnExchangeAfterOneThatGaveUpReadsItsOwnReply) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    const char* first;
    int first_ms;
    bool first_ok;  // a reply cut short is a success; nothing at all is a time-out
    const char* next;
    std::string answer;
    bool stopped;  // the late answer is stopped, not awaited
  } cases[] = {
      {"a reply cut short by its deadline", {"--split", "4", "--gap", "30"}, "0100", 100, true, "ATI",
       ANSWER_ATI, false},
      {"a reply that began after its deadline", {"--delay", "0100=130", "--split", "4", "--gap", "30"}, "0100",
       100, false, "ATI", ANSWER_ATI, false},
      {"a reset answered after 3.5 s, waited for 3.4 s", {"--delay", "ATZ=3500"}, "ATZ", 3400, false, "ATE0",
       "ATE0\rOK\r\r>", false},
      {"an OBD request the car answers long after", {"--delay", "0100=2500"}, "0100", 300, false, "ATI", ANSWER_ATI,
       true},
  };
  for (const auto& c : cases) {
    open(c.flags);
    auto first = send(c.first, c.first_ms);
    ASSERT_EQ(first.ok(), c.first_ok) << c.name;
    if (first.ok()) {
      EXPECT_EQ(first.value().find('>'), std::string::npos) << c.name;
    }
    auto next = send(c.next, 2000);
    ASSERT_TRUE(next.ok()) << c.name << ": " << next.error();
    EXPECT_EQ(next.value(), c.answer) << c.name;
    // The next command went out after the late answer's prompt, or again after the prompt of
    // "STOPPED".
    const std::string wire = transcript(*fake);
    const auto stopped = wire.find("STOPPED\r\r>");
    EXPECT_EQ(stopped != std::string::npos, c.stopped) << c.name << ": " << wire;
    const std::string next_line = std::string(c.next) + "\r";
    EXPECT_EQ(wire.substr(wire.size() - next_line.size() - c.answer.size()), next_line + c.answer)
        << c.name << ": " << wire;
    if (c.stopped) {
      EXPECT_LT(stopped, wire.rfind(next_line + c.answer)) << c.name;
    }
  }
}

// An adapter that answers nothing holds up only the first exchange after a time-out; once it
// answers again, a time-out is followed up as before. The reply that begins with its command's
// echo is that command's own, though others are owed.
TEST_P(LinkExchange, AnAdapterThatAnswersNothingIsNotWaitedForAgainUntilItAnswers) {
  open({"--silent", "0100"});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(send("0100", 100).error(), "No reply from the adapter.") << i;
  EXPECT_EQ(send("ATI", 2000).value(), ANSWER_ATI);
  EXPECT_EQ(send("0100", 100).error(), "No reply from the adapter.");
  EXPECT_EQ(send("ATI", 2000).value(), ANSWER_ATI);
  EXPECT_EQ(fake->received(), "0100\r0100\r0100\rATI\r0100\rATI\r");
}

TEST_P(LinkExchange, ZeroTimeOutWaitsAboutOneHundredMilliseconds) {
  open({"--silent", "0100"});
  auto timeout = adapter::check_send_command("0100", 0).value();
  milliseconds took;
  auto reply = timed(took, [&] { return adapter_send_blocking(state, "0100", timeout); });
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "No reply from the adapter.");
  EXPECT_GE(took.count(), 100);
  EXPECT_LT(took.count(), 1000);
}

TEST_P(LinkExchange, EmptyCommandSendsALoneCarriageReturn) {
  open();
  auto reply = send("", 1000);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), "\r>");
  EXPECT_EQ(fake->received(), "\r");
}

TEST_P(LinkExchange, ReplyOfOnlyNulBytesIsAnEmptySuccess) {
  open({"--no-echo", "--reply", "0100=\\x00\\x00\\x00", "--no-prompt", "0100"});
  auto reply = send("0100", 200);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), "");
}

TEST_P(LinkExchange, KeepsBytesThatCameAfterThePromptInTheSameRead) {
  open({"--after-prompt", "XY"});
  auto reply = send("0100", 2000);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), ANSWER_0100 + "XY");
}

TEST_P(LinkExchange, TwoSendsInFlightNeverInterleaveOnTheWire) {
  open({"--split", "2", "--gap", "10"});
  vex::Outcome<std::string> first = vex::fail(""), second = vex::fail("");
  std::thread a([&] { first = send("ATI", 4000); });
  std::thread b([&] { second = send("0100", 4000); });
  a.join();
  b.join();
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(first.value(), ANSWER_ATI);
  EXPECT_EQ(second.value(), ANSWER_0100);
  // Each command with its whole answer, one after the other, in either order.
  const std::string wire = link_tests::transcript(*fake);
  const std::string ati = "ATI\r" + ANSWER_ATI, obd = "0100\r" + ANSWER_0100;
  EXPECT_TRUE(wire == ati + obd || wire == obd + ati) << wire;
}

TEST_P(LinkExchange, CloseDropsTheLinkAndClosingTwiceIsFine) {
  open();
  EXPECT_TRUE(adapter_close_blocking(state).ok());
  auto reply = send("0100", 500);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Not connected to an adapter.");
  EXPECT_TRUE(adapter_close_blocking(state).ok());
  EXPECT_EQ(fake->received(), "") << "nothing is sent when a link closes";
}

TEST_P(LinkExchange, OpeningAgainClosesTheOldLinkEvenWhenTheNewOpenFails) {
  open();
  auto again = adapter_open_blocking(state, "serial", "/dev/vexmora-no-such-port", std::nullopt);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "That adapter has been unplugged.");
  auto reply = send("0100", 500);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Not connected to an adapter.");
}

// A flooding adapter, of text or of NUL bytes: the exchange fails as soon as the reply passes
// its cap, long before the deadline, the link is dropped, and the adapter opens again.
TEST_P(LinkExchange, AFloodEndsTheExchangeAndDropsTheLink) {
  for (const char* flood : {"0100=41 00 BE 3F ", "0100=\\x00"}) {
    open({"--flood", flood});
    milliseconds took;
    auto reply = timed(took, [&] { return send("0100", 4000); });
    ASSERT_FALSE(reply.ok()) << flood;
    EXPECT_EQ(reply.error(), "The adapter sent far more than any reply, so the connection was closed.") << flood;
    EXPECT_LT(took.count(), 4000) << flood;
    EXPECT_EQ(send("ATI", 500).error(), "Not connected to an adapter.") << flood;
    if (!wifi()) wait_until_the_fake_saw_the_pty_closed();
    auto again = open_on(*fake);
    ASSERT_TRUE(again.ok()) << flood << ": " << again.error();
    auto ati = send("ATI", 2000);
    ASSERT_TRUE(ati.ok()) << flood << ": " << ati.error();
    EXPECT_EQ(ati.value(), ANSWER_ATI) << flood;
  }
}

INSTANTIATE_TEST_SUITE_P(BothLinks, LinkExchange, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Tcp" : "Pty"; });

}  // namespace
