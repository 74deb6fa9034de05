#include "network/site_selection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/registry.h"
#include "records/installation_context.h"
#include "records/session_flags.h"
#include "tests/support/net_fakes.h"
#include "tests/support/net_http_server.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

using testing::FakeEcho;
using testing::TestHttpServer;

constexpr platform::Ipv4 k10_0_0_5 = 0x0A000005;
constexpr platform::Ipv4 k192_168_1_5 = 0xC0A80105;

class SiteSelectionTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    MakeGameFolder();  // debug lines go to the log file of a resolvable install folder
    g_session.DebugMode = true;
    www_ = scratch_ + "/www";
    std::filesystem::create_directories(www_ + "/p");
  }
  void SetPingTimeout(const std::string& text) {
    ASSERT_TRUE(platform::Reg().WriteText(platform::Hive::kLocalMachine,
                                          g_install.UpdaterSettingsKey, "Ping Timeout", text));
  }
  // A download site of its own: a server on a port of its own, so that the
  // fake echo can tell the sites apart by their ports.
  struct Site {
    std::unique_ptr<TestHttpServer> server;
    std::string address;
    uint16_t port() const { return static_cast<uint16_t>(server->port()); }
    size_t requests() const { return server->requests().size(); }
  };
  Site MakeSite() {
    Site site{std::make_unique<TestHttpServer>(www_), ""};
    site.address = "http://" + site.server->host() + "/p";
    return site;
  }
  // The hosts of the "Connecting..." lines, in order.
  std::vector<std::string> Attempts() const {
    std::vector<std::string> hosts;
    for (const auto& text : window_.texts()) {
      if (text.rfind("Connecting...", 0) == 0) hosts.push_back(text.substr(13));
    }
    return hosts;
  }
  std::string www_;
};

TEST_F(SiteSelectionTest, PingTimeoutSetting) {
  EXPECT_EQ(ReadPingTimeout(), 1000u);
  struct Case {
    const char* text;
    uint32_t timeout;
  } cases[] = {{"100", 500},
               {"2000", 2000},
               {"500", 500},
               {"-5", 500},
               {"abc", 500},
               {"750ms", 750},
               {"99999999999", 2147483647}};
  for (const auto& c : cases) {
    SetPingTimeout(c.text);
    EXPECT_EQ(ReadPingTimeout(), c.timeout) << c.text;
  }
}

TEST_F(SiteSelectionTest, PingHostTakesTheHostOfTheAddress) {
  FakeEcho echo;
  testing::FakeNetwork net;
  net.names["patch.example"] = k192_168_1_5;
  echo.by_address[k10_0_0_5] = 42;
  echo.by_address[k192_168_1_5] = 7;

  // A dotted address is pinged without a name lookup.
  EXPECT_EQ(PingHost("ftp://10.0.0.5/patches", 1), 42u);
  EXPECT_TRUE(net.lookups.empty());
  ASSERT_EQ(echo.calls.size(), 1u);
  EXPECT_EQ(echo.calls[0].address, k10_0_0_5);
  EXPECT_EQ(echo.calls[0].timeout, 1000u);
  EXPECT_EQ(echo.calls[0].port, 21);  // the FTP port stands in where ICMP is closed
  EXPECT_TRUE(window_.HasLine("Pinging: 10.0.0.5", kWhite));
  EXPECT_TRUE(window_.HasLine("Delay = 42", kYellow));

  // A name is resolved without its port; the port goes to the stand-in.
  EXPECT_EQ(PingHost("http://patch.example:8080/x", 2), 7u);
  EXPECT_EQ(net.lookups, std::vector<std::string>{"patch.example"});
  EXPECT_EQ(echo.calls.size(), 3u);
  EXPECT_EQ(echo.calls[1].port, 8080);
  EXPECT_TRUE(window_.HasLine("Delay <= 10", kYellow));

  // A name that begins with a digit is still a name.
  net.names["4players.example"] = k10_0_0_5;
  EXPECT_EQ(PingHost("4players.example/x", 1), 42u);
  EXPECT_EQ(net.lookups.back(), "4players.example");
  EXPECT_EQ(echo.calls.back().address, k10_0_0_5);

  // Unresolvable: the timeout, nothing sent, nothing logged.
  SetPingTimeout("700");
  size_t lines = window_.lines().size();
  size_t calls = echo.calls.size();
  EXPECT_EQ(PingHost("nowhere.example", 1), 700u);
  EXPECT_EQ(echo.calls.size(), calls);
  EXPECT_EQ(window_.lines().size(), lines);
}

TEST_F(SiteSelectionTest, DelayLinesAndHowLostEchoesCount) {
  FakeEcho echo;
  struct Case {
    std::vector<uint32_t> echoes;
    uint32_t delay;
    const char* line;
  } cases[] = {
      {{10}, 10, "Delay <= 10"},
      {{11}, 11, "Delay = 11"},
      {{20, 30}, 25, "Delay = 25"},
      // A lost echo leaves the mean to the one that came back, instead of
      // wrapping the sum into a tiny delay.
      {{platform::kNoEchoReply, 30}, 30, "Delay = 30"},
      {{platform::kNoEchoReply, platform::kNoEchoReply},
       platform::kNoEchoReply,
       "Delay = 4294967295"},
  };
  for (const auto& c : cases) {
    echo.script.assign(c.echoes.begin(), c.echoes.end());
    EXPECT_EQ(PingHost("10.0.0.5", static_cast<uint32_t>(c.echoes.size())), c.delay);
    EXPECT_EQ(window_.lines().back().text, c.line);
  }
}

TEST_F(SiteSelectionTest, NoSitesNoDownload) {
  EXPECT_FALSE(FtpGetPatchFile("a.zip", "a.zip", {}, "", FileRole::kPatchArchive));
  EXPECT_TRUE(window_.HasLine("FTP Failure.", kRed));
  EXPECT_TRUE(window_.HasLine("No available sites were listed.", kRed));
}

TEST_F(SiteSelectionTest, SitesAreTriedClosestFirstKeepingTheirOrderOnTies) {
  FakeEcho echo;
  Site first = MakeSite(), second = MakeSite(), third = MakeSite();
  echo.by_port = {{first.port(), 120}, {second.port(), 30}, {third.port(), 30}};
  EXPECT_FALSE(FtpGetPatchFile("missing.zip", "a.zip",
                               {first.address, second.address, third.address}, "",
                               FileRole::kPatchArchive));
  EXPECT_TRUE(window_.HasLine("Determining the closest server to use.", kWhite));
  EXPECT_EQ(Attempts(), (std::vector<std::string>{second.server->host(), third.server->host(),
                                                  first.server->host()}));
}

TEST_F(SiteSelectionTest, SitesThatDidNotAnswerInTimeAreSkippedUnlessClosest) {
  FakeEcho echo;
  testing::FakeNetwork net;  // resolves nothing
  Site silent = MakeSite(), answering = MakeSite();
  echo.by_port = {{answering.port(), 80}};  // the other one gets no reply
  EXPECT_FALSE(FtpGetPatchFile("missing.zip", "a.zip",
                               {silent.address, answering.address, "http://nowhere.example/p"}, "",
                               FileRole::kPatchArchive));
  EXPECT_EQ(Attempts(), std::vector<std::string>{answering.server->host()});
  EXPECT_EQ(silent.requests(), 0u);

  // When no site answered, the first by list order is still tried.
  echo.by_port.clear();
  EXPECT_FALSE(FtpGetPatchFile("missing.zip", "a.zip", {silent.address, answering.address}, "",
                               FileRole::kPatchArchive));
  EXPECT_EQ(silent.requests(), 1u);
  EXPECT_EQ(answering.requests(), 1u);
}

TEST_F(SiteSelectionTest, AnUnverifiedDownloadIsRepeatedOnceFromTheSameSite) {
  std::ofstream(www_ + "/p/a.zip") << "archive";
  const std::string wrong_md5(32, '0');
  Site only = MakeSite();
  EXPECT_FALSE(
      FtpGetPatchFile("a.zip", "a.zip", {only.address}, wrong_md5, FileRole::kPatchArchive));
  EXPECT_EQ(only.requests(), 2u);

  FakeEcho echo;
  Site near = MakeSite(), far = MakeSite();
  echo.by_port = {{near.port(), 20}, {far.port(), 40}};
  EXPECT_FALSE(FtpGetPatchFile("a.zip", "a.zip", {far.address, near.address}, wrong_md5,
                               FileRole::kPatchArchive));
  EXPECT_EQ(near.requests(), 2u);
  EXPECT_EQ(far.requests(), 2u);
  EXPECT_FALSE(Exists("a.zip"));

  // The first site that delivers ends the walk.
  EXPECT_TRUE(
      FtpGetPatchFile("a.zip", "a.zip", {far.address, near.address}, "", FileRole::kPatchArchive));
  EXPECT_EQ(near.requests(), 3u);
  EXPECT_EQ(far.requests(), 2u);
  EXPECT_EQ(Read("a.zip"), "archive");
}

TEST_F(SiteSelectionTest, ABodyThatBreaksOffOrStallsIsRepeatedOnceFromTheOnlySite) {
  // 2 MiB of the 4 MiB announced, then the connection closes. More than the
  // client buffers, so that the break shows while the body is read.
  testing::RawHttpServer short_body("HTTP/1.1 200 OK\r\nContent-Length: 4194304\r\n\r\n" +
                                    std::string(2097152, 's'));
  EXPECT_FALSE(FtpGetPatchFile("a.zip", "a.zip", {"http://" + short_body.host()}, "",
                               FileRole::kPatchArchive));
  EXPECT_EQ(Attempts(), (std::vector<std::string>{short_body.host(), short_body.host()}));

  // 10 bytes, then silence until the stall limit.
  env_.SetEnv("VXUPDATE_STALL_SECONDS", "1");
  Site stalling = MakeSite();
  const std::string stall_site = "http://" + stalling.server->host() + "/stall";
  EXPECT_FALSE(FtpGetPatchFile("100000", "a.zip", {stall_site}, "", FileRole::kPatchArchive));
  EXPECT_EQ(stalling.requests(), 2u);
  EXPECT_FALSE(Exists("a.zip"));
}

TEST_F(SiteSelectionTest, AnAbortStopsTheWalk) {
  std::ofstream(www_ + "/p/a.zip") << "archive";
  FakeEcho echo;
  Site near = MakeSite(), far = MakeSite();
  echo.by_port = {{near.port(), 20}, {far.port(), 40}};
  // Cancel pressed while the first download runs.
  class CancellingWindow : public testing::RecordingWindow {
   public:
    void SetTitle(std::string_view text) override {
      RecordingWindow::SetTitle(text);
      g_session.AbortRequested = true;
    }
  } window;
  bool result =
      FtpGetPatchFile("a.zip", "a.zip", {near.address, far.address}, "", FileRole::kPatchArchive);
  EXPECT_FALSE(result);
  EXPECT_EQ(near.requests(), 1u);
  EXPECT_EQ(far.requests(), 0u);
}

}  // namespace
}  // namespace vx
