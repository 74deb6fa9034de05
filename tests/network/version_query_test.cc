/*
 * Checks the UDP query that asks a patch server for version text, from the bytes of one datagram
 * up to polling for a reply handed over by another thread. Fixture tests point the query through
 * two environment variables at a responder on the loopback address, or at a fake network when a
 * socket call has to fail. Results are read from the returned text, the stored reply of a
 * selector, the requests the responder saw and the lines logged to the window. Those stored
 * replies and the session flags are shared state, so they are reset around tests. A query that
 * gets no answer keeps waiting on its thread, and tests that leave one behind must first wait for
 * its last log line.
 */
#include "network/version_query.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/net.h"
#include "records/session_flags.h"
#include "tests/support/net_fakes.h"
#include "tests/support/net_udp_responder.h"
#include "tests/support/time_scale.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

using testing::UdpResponder;
using Answers = std::vector<UdpResponder::Answer>;

// The handler ignores the request text and returns the same answers each time. An empty list makes
// a server that receives requests but stays silent.
UdpResponder::Handler AnswerWith(Answers answers) {
  return [answers](const std::string&) { return answers; };
}

UdpResponder::Answer Reply(std::string bytes,
                           UdpResponder::From from = UdpResponder::From::kServer) {
  return {from, std::move(bytes)};
}

class VersionQueryTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    MakeGameFolder();  // debug lines go to the log file of a resolvable install folder
    g_session.DebugMode = true;
    // Replies live outside the fixture, so one left by an earlier test would otherwise be taken
    // for the answer to this test's query.
    ResetVersionReplies();
    env_.SetEnv("VXUPDATE_PATCH_HOST", "127.0.0.1");
  }
  void TearDown() override {
    env_.UnsetEnv("VXUPDATE_PATCH_HOST");
    env_.UnsetEnv("VXUPDATE_VERSION_PORT");
    ResetVersionReplies();
    UpdaterTest::TearDown();
  }
  // The responder's port is known only once it is running, so tests create the server first and
  // then pass its port on here.
  void UsePort(int port) { env_.SetEnv("VXUPDATE_VERSION_PORT", std::to_string(port)); }
  // Waits until `count` queries have sent their request and logged it, so that
  // no query thread still writes to this test's window when it ends.
  void WaitForSentRequests(int count) {
    const bool sent = testing::WaitUntil(
        [&] {
          auto texts = window_.texts();
          return std::count(texts.begin(), texts.end(), "Sent request to patch server.") >= count;
        },
        std::chrono::seconds(5));
    // FAIL returns from this helper only; the calling test carries on after it.
    if (!sent) FAIL() << "the query did not send its request";
  }
};

// A request is the magic BPUS followed by the key, with each "vxm2" cut out of it: "avxm2b_vxm2"
// leaves "ab_". The 22 bytes are 4 of magic plus 18 of key, so no terminating zero is sent. A
// reply carries BPSU instead, matched in either case, and its text stops at the first zero byte.
// Explicit lengths in the table keep bytes after an embedded zero in the datagram.
TEST(VersionDatagramTest, RequestsAndReplies) {
  EXPECT_EQ(BuildVersionRequest("pc_version_look_up"), "BPUSpc_version_look_up");
  EXPECT_EQ(BuildVersionRequest("pc_version_look_up").size(), 22u);
  EXPECT_EQ(BuildVersionRequest("pcx1_english"), "BPUSpcx1_english");
  EXPECT_EQ(BuildVersionRequest("avxm2b_vxm2"), "BPUSab_");
  EXPECT_EQ(BuildVersionRequest("VXM2"), "BPUSVXM2");  // the match is case-sensitive

  struct Case {
    std::string datagram;
    VersionReplyKind kind;
    std::string text;
  } cases[] = {
      {"BPSUVersion=1.68\r\n", VersionReplyKind::kText, "Version=1.68\r\n"},
      {"bpsuX=1", VersionReplyKind::kText, "X=1"},
      {"BpSuX=1", VersionReplyKind::kText, "X=1"},
      {"BPSU", VersionReplyKind::kNoText, ""},
      {std::string("BPSU\0tail", 9), VersionReplyKind::kNoText, ""},
      {std::string("BPSUab\0cd", 9), VersionReplyKind::kText, "ab"},
      {"BPS", VersionReplyKind::kTooShort, ""},
      {"", VersionReplyKind::kTooShort, ""},
      {"BPUSX=1", VersionReplyKind::kWrongMagic, ""},
      {std::string("\0PSU", 4), VersionReplyKind::kWrongMagic, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.datagram);
    std::string text;
    // The text starts out empty for each case, so the kinds without text also prove that nothing
    // was written to it.
    EXPECT_EQ(ParseVersionReply(c.datagram, &text), c.kind);
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(VersionQueryTest, AServerReplyIsTakenWholeWithTheLinesOfEachStep) {
  UdpResponder server(AnswerWith({Reply("BPSUVersion=1.68\r\nSite1=ftp://x\r\n")}));
  UsePort(server.port());
  std::string reply;
  ASSERT_TRUE(QueryPatchVersionServer("pc_autopatch", &reply));
  EXPECT_EQ(reply, "Version=1.68\r\nSite1=ftp://x\r\n");
  EXPECT_EQ(server.requests(), std::vector<std::string>{"BPUSpc_autopatch"});
  EXPECT_EQ(window_.texts(),
            (std::vector<std::string>{"WSAStartup Success.", "Socket Bound Success.", "127.0.0.1",
                                      "127.0.0.1", "Sent request to patch server.",
                                      "Received version information from patch server."}));
}

// A failed query must leave the caller's string as it was. "BP!" has 3 bytes and is too short for
// the 4-byte magic, "HELO there" is long enough but has the wrong one, and a bare "BPSU" is well
// formed but carries no text.
TEST_F(VersionQueryTest, RepliesThatAreNoAnswer) {
  struct Case {
    std::string reply;
    std::string red_line;  // empty: no line of its own
  } cases[] = {
      {"BPSU", ""},
      {"BP!", "Unknown response from patch server."},
      {"HELO there", "Uknown message type received from patch server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    UdpResponder server(AnswerWith({Reply(c.reply)}));
    UsePort(server.port());
    std::string reply = "untouched";
    EXPECT_FALSE(QueryPatchVersionServer("k", &reply));
    EXPECT_EQ(reply, "untouched");
    if (!c.red_line.empty()) {
      EXPECT_TRUE(window_.HasLine(c.red_line, kRed));
    }
  }
}

TEST_F(VersionQueryTest, TheLargestDatagramIsTakenWhole) {
  // 65507 bytes is the most a UDP datagram over IPv4 can carry: 65535 less 20 for the IP header
  // and 8 for the UDP header. Four of them go to the magic, and a smaller receive buffer would cut
  // the text short.
  std::string text(65507 - 4, 'v');
  UdpResponder server(AnswerWith({Reply("BPSU" + text)}));
  UsePort(server.port());
  std::string reply;
  ASSERT_TRUE(QueryPatchVersionServer("k", &reply));
  EXPECT_EQ(reply, text);
}

TEST_F(VersionQueryTest, DatagramsFromAnyoneButTheServerAreDropped) {
  // The two foreign datagrams carry the right magic, so only the sender's address or port can rule
  // them out. Dropping one must not end the query, or the server's own reply behind them would not
  // be read.
  UdpResponder server(AnswerWith({Reply("BPSUfrom another port", UdpResponder::From::kOtherPort),
                                  Reply("BPSUfrom 127.0.0.2", UdpResponder::From::kOtherAddress),
                                  Reply("BPSUfrom the server")}));
  UsePort(server.port());
  std::string reply;
  ASSERT_TRUE(QueryPatchVersionServer("k", &reply));
  EXPECT_EQ(reply, "from the server");
}

// Nothing listens on the port, so the query fails with a connection reset, code 10054, instead of
// waiting for a reply.
TEST_F(VersionQueryTest, AClosedPortIsReportedAs10054) {
  UsePort(testing::UnusedUdpPort());
  std::string reply;
  EXPECT_FALSE(QueryPatchVersionServer("k", &reply));
  EXPECT_TRUE(window_.HasLine("Unable to reach Patch Version Server 10054", kRed));
}

// The stop count adds up over the three queries. A failed startup needs no matching stop, so it
// stays at 0; once startup has succeeded, a failure of socket() or sendto() must still stop the
// library, giving 1 and then 2.
TEST_F(VersionQueryTest, SocketLibraryAndSendFailures) {
  testing::FakeNetwork net;
  net.names["127.0.0.1"] = 0x7F000001;
  net.start_error = platform::kWsaSysnotready;
  std::string reply;
  EXPECT_FALSE(QueryPatchVersionServer("k", &reply));
  EXPECT_TRUE(window_.HasLine("Error: WSAStartup Error Code = 10091", kRed));
  EXPECT_EQ(net.stops, 0);

  net.start_error = 0;
  net.socket_error = platform::kWsaEafnosupport;
  EXPECT_FALSE(QueryPatchVersionServer("k", &reply));
  EXPECT_TRUE(window_.HasLine("Error: socket() Error Code = 10047", kRed));
  EXPECT_EQ(net.stops, 1);

  net.socket_error = 0;
  net.send_error = platform::kWsaEnetunreach;
  EXPECT_FALSE(QueryPatchVersionServer("k", &reply));
  auto texts = window_.texts();
  auto line = std::find(texts.begin(), texts.end(), "WSAENETUNREACH sendto() failed. 10051");
  ASSERT_NE(line, texts.end());
  // A failed send logs two lines in this order: the one naming the error code, then the general
  // one.
  EXPECT_EQ(*(line + 1), "Error sending data to patch server.");
  EXPECT_EQ(net.stops, 2);
}

TEST_F(VersionQueryTest, AHostThatDoesNotResolveEndsInTheRefusedSend) {
  testing::FakeNetwork net;  // knows no names; sockets are real
  // The port suffix is cut off before the name lookup, but the log line shows the host as
  // configured.
  env_.SetEnv("VXUPDATE_PATCH_HOST", "patch.invalid:8080");
  std::string reply;
  EXPECT_FALSE(QueryPatchVersionServer("k", &reply));
  EXPECT_EQ(net.lookups, std::vector<std::string>{"patch.invalid"});
  auto texts = window_.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "patch.invalid:8080"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), ""), texts.end());  // the empty address
  // The all-ones address: the system refuses the broadcast.
  EXPECT_TRUE(window_.HasLine("WSAEACCES sendto() failed. 10013", kRed));
}

// Sending and receiving name different sets of codes, and a code outside the set of its own
// direction gets the generic line with its number. Send lines put "sendto() failed." between the
// prefix and the code, so the send fallback mentions sendto() twice.
TEST(SocketErrorLinesTest, NamesOfEachColumnAndTheFallbacks) {
  testing::RecordingWindow window;
  ResetSessionFlags();
  g_session.DebugMode = true;
  ReportReceiveError(platform::kWsaEconnreset);
  ReportReceiveError(platform::kWsaEintr);
  ReportReceiveError(platform::kWsaEnetunreach);  // a send-only name
  ReportReceiveError(4242);
  ReportSendError(platform::kWsaEconnreset);
  ReportSendError(platform::kWsaEacces);
  ReportSendError(platform::kWsaEintr);  // a receive-only name
  ResetSessionFlags();
  EXPECT_EQ(window.texts(), (std::vector<std::string>{
                                "Unable to reach Patch Version Server 10054",
                                "WSAEINTR 10004",
                                "Read Response recvfrom() Error Code =10051",
                                "Read Response recvfrom() Error Code =4242",
                                "Unable to reach Patch Version Server sendto() failed. 10054",
                                "WSAEACCES sendto() failed. 10013",
                                "sendto() Error Code =sendto() failed. 10004",
                            }));
  for (const auto& line : window.lines()) EXPECT_EQ(line.colour, kRed);
}

TEST_F(VersionQueryTest, RunVersionQueryHandsOverTheReplyOfTheSelector) {
  UdpResponder server(AnswerWith({Reply("BPSUOptional=1")}));
  UsePort(server.port());
  EXPECT_EQ(
      RunVersionQuery(VersionQuerySelector::kOptionalContent, "pcx2_english_optional_content"),
      "Optional=1");
  EXPECT_EQ(GetVersionReply(VersionQuerySelector::kOptionalContent), "Optional=1");
  // The reply is stored under its own selector only; another selector's reply stays empty.
  EXPECT_EQ(GetVersionReply(VersionQuerySelector::kGameInfo), "");
  EXPECT_EQ(server.requests(), std::vector<std::string>{"BPUSpcx2_english_optional_content"});
}

TEST_F(VersionQueryTest, WithoutAnAnswerTheCallerPollsThirtyOrTwentyTimes) {
  UdpResponder silent(AnswerWith({}));
  UsePort(silent.port());
  for (auto [selector, polls] : {std::pair{VersionQuerySelector::kGameInfo, 30},
                                 std::pair{VersionQuerySelector::kOptionalContent, 20}}) {
    // A new counter for each selector starts at zero. Polls are 100 ms apart, so 30 of them give
    // up after 3000 ms and 20 after 2000 ms.
    testing::CountingSleepSystem clock;
    EXPECT_EQ(RunVersionQuery(selector, "key"), "");
    EXPECT_EQ(clock.sleeps, polls);
    EXPECT_EQ(clock.slept_ms, polls * 100u);
  }
  WaitForSentRequests(2);  // both queries now wait for ever, as they may
}

// The first query gives up polling, but its thread still waits on its socket. The late answer goes
// to that socket and is stored under the selector, where the second call, polling the same
// selector, finds it.
TEST_F(VersionQueryTest, ALateAnswerToAnEarlierQueryServesTheNextOne) {
  UdpResponder* server_ptr = nullptr;
  int seen = 0;
  UdpResponder server([&](const std::string&) {
    // The second request makes the server answer the first one, late.
    if (++seen == 2) server_ptr->AnswerRequest(0, "BPSUlate answer");
    return Answers{};
  });
  // Must be set before the first query, because the handler uses the pointer when the second
  // request arrives.
  server_ptr = &server;
  UsePort(server.port());
  // Each counted sleep also takes a little real time, so that the query threads and the server can
  // act before the polls run out.
  testing::CountingSleepSystem clock(/*real_ms=*/5);
  EXPECT_EQ(RunVersionQuery(VersionQuerySelector::kGameInfo, "pc_english"), "");
  EXPECT_EQ(RunVersionQuery(VersionQuerySelector::kGameInfo, "pc_english"), "late answer");
  WaitForSentRequests(2);
}

// Runs thread bodies at once on the caller's thread.
class InlineThreads : public testing::CountingSleepSystem {
 public:
  bool StartThread(std::function<void()> body, bool high_priority) override {
    // Noted before the body runs, so a thread started from within a body is listed after the one
    // that started it.
    priorities.push_back(high_priority);
    body();
    return true;
  }
  std::vector<bool> priorities;
};

TEST_F(VersionQueryTest, QueriesRunOnHighPriorityThreadsAndUnknownSelectorsDoNothing) {
  UdpResponder server(AnswerWith({Reply("BPSUx=1")}));
  UsePort(server.port());
  InlineThreads threads;
  StartVersionQuery(static_cast<VersionQuerySelector>(7), "key");
  EXPECT_TRUE(window_.lines().empty());
  StartVersionQuery(VersionQuerySelector::kAutopatcherInfo, "pc_autopatch");
  // The reply can be read without polling, since the inline thread has finished by the time
  // StartVersionQuery returns.
  EXPECT_EQ(GetVersionReply(VersionQuerySelector::kAutopatcherInfo), "x=1");
  // Two thread starts are noted over both calls, yet only one request reaches the server.
  EXPECT_EQ(threads.priorities, (std::vector<bool>{true, true}));
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace vx
