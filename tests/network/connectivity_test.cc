/*
 * IsUserInternetConnected asks the system for its connection state first. If there is a
 * connection, a ping to the patch host has to confirm it within a time limit. If there is none,
 * the autodial setting decides: when it is off, the machine's own address is looked up, and when
 * it is on or unknown, the user gets a hint about the SHIFT key. The fixture replaces the echo and
 * name services and turns debug mode on, so the tests can follow the chosen path in yellow lines
 * and the user's messages in red ones.
 */
#include "network/connectivity.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/registry.h"
#include "records/installation_context.h"
#include "records/session_flags.h"
#include "tests/support/net_fakes.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

using platform::kConnectionLan;
using platform::kConnectionModem;
using platform::kConnectionProxy;

// The first part of the address sits in the highest byte: 0x0A is 10 and the final 0x05 is 5.
constexpr platform::Ipv4 k10_0_0_5 = 0x0A000005;

class ConnectivityTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    MakeGameFolder();  // debug lines go to the log file of a resolvable install folder
    g_session.DebugMode = true;
    // The name in front of the colon is resolved through net_.names, while the port is handed on
    // to the echo.
    env_.SetEnv("VXUPDATE_PATCH_HOST", "patch.example:18080");
    net_.names["patch.example"] = k10_0_0_5;
    net_.host_name = "gamepc";
  }
  void TearDown() override {
    env_.UnsetEnv("VXUPDATE_PATCH_HOST");
    UpdaterTest::TearDown();
  }
  // This limit is stored as text under the machine's settings, whereas the autodial value below is
  // a number under the current user's.
  void SetPingTimeout(const char* text) {
    platform::Reg().WriteText(platform::Hive::kLocalMachine, g_install.UpdaterSettingsKey,
                              "Ping Timeout", text);
  }
  void SetAutodial(uint32_t value) {
    platform::Reg().WriteNumber(platform::Hive::kCurrentUser, kAutodialKey, "EnableAutodial",
                                value);
  }
  // The window keeps its lines for the whole test, so after several calls this list holds the
  // messages of all of them.
  std::vector<std::string> RedLines() const {
    std::vector<std::string> red;
    for (const auto& line : window_.lines()) {
      if (line.colour == kRed) red.push_back(line.text);
    }
    return red;
  }

  // The two fakes work in sequence: net_ turns the host name into an address, and echo_ looks up
  // the delay by that address.
  testing::FakeEcho echo_;
  testing::FakeNetwork net_;
};

TEST_F(ConnectivityTest, AConnectionIsBelievedWhenThePatchHostAnswersInTime) {
  testing::FakeConnection connection(true, kConnectionLan | kConnectionProxy);
  echo_.by_address[k10_0_0_5] = 40;
  EXPECT_TRUE(IsUserInternetConnected());
  EXPECT_EQ(connection.preset, 7u);
  // Two echoes to the patch host, its port standing in where ICMP is closed.
  ASSERT_EQ(echo_.calls.size(), 2u);
  EXPECT_EQ(echo_.calls[0].port, 18080);
  // The whole list is compared, so a debug line that is added, dropped or moved breaks this test.
  auto texts = window_.texts();
  std::vector<std::string> expected = {
      "InternetGetConnectedState returned true.",
      "A LAN connection was detected.",
      "A Proxy connection was detected.",
      "Connection type determined?",
      "Pinging: patch.example",
      "Delay = 40",
      "Delay Returned = 40",
      "User's Timeout Setting = 1000",
      "Successful ping. A connection to the Internet was detected.",
  };
  EXPECT_EQ(texts, expected);
  EXPECT_TRUE(RedLines().empty());
}

TEST_F(ConnectivityTest, ThePingMustBeStrictlyBelowTheLimit) {
  // Without a setting the limit is 1000. A setting of 200 is raised to 500, so 499 passes and 500
  // does not, while 2000 is taken as it is. The rows without a setting must come first, because a
  // value once written stays in the registry for the following rows.
  struct Case {
    std::optional<const char*> setting;
    uint32_t delay;
    bool connected;
  } cases[] = {
      {std::nullopt, 999, true}, {std::nullopt, 1000, false}, {"200", 499, true},
      {"200", 500, false},       {"2000", 1999, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.delay));
    if (c.setting) SetPingTimeout(*c.setting);
    testing::FakeConnection connection(true, kConnectionModem);
    echo_.by_address[k10_0_0_5] = c.delay;
    // A line left by an earlier row could be red too, so the last line counts only if this call
    // added one.
    size_t before = window_.lines().size();
    EXPECT_EQ(IsUserInternetConnected(), c.connected);
    bool red = window_.lines().size() > before && window_.lines().back().colour == kRed;
    EXPECT_EQ(red, !c.connected);
  }
  EXPECT_TRUE(window_.HasLine("Timeout = 500", kYellow));
  EXPECT_TRUE(window_.HasLine("A Modem connection was detected.", kYellow));
  EXPECT_TRUE(window_.HasLine(
      "Ping failed. The user either isn't connected, the patch server may be down, or the Ping "
      "Timeout value is set too small.",
      kYellow));
  EXPECT_TRUE(window_.HasLine(
      "A connection to the Internet was not detected, or the patch server may be down.", kRed));
}

TEST_F(ConnectivityTest, AnUnresolvablePatchHostFailsThePing) {
  testing::FakeConnection connection(true, kConnectionLan);
  // With no address there is nothing to echo. The delay is then reported as 1000, which equals the
  // default limit and so fails the strict comparison.
  net_.names.clear();
  EXPECT_FALSE(IsUserInternetConnected());
  EXPECT_TRUE(echo_.calls.empty());
  EXPECT_TRUE(window_.HasLine("Delay Returned = 1000", kYellow));
  EXPECT_EQ(RedLines(), std::vector<std::string>{
                            "A connection to the Internet was not detected, or the patch server "
                            "may be down."});
}

TEST_F(ConnectivityTest, WithoutASystemConnectionTheMachinesOwnAddressDecides) {
  testing::FakeConnection connection(false, 0);
  // Only a value that is present and zero leads on to the machine's own address; the next test
  // covers the other states.
  SetAutodial(0);
  struct Case {
    platform::Ipv4 address;
    bool connected;
    const char* line;
  } cases[] = {
      {0xC0A80105, true, "gethostname found a connection: 192.168.1.5"},
      {0x7F000001, false, "gethostname did NOT find a connection127.0.0.1"},
      // Linux maps the host's own name to 127.0.1.1: that is no connection either.
      {0x7F000101, false, "gethostname did NOT find a connection127.0.1.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    net_.names["gamepc"] = c.address;
    // Red lines from earlier rows remain, so a success is recognised by the count not growing.
    size_t red_before = RedLines().size();
    EXPECT_EQ(IsUserInternetConnected(), c.connected);
    EXPECT_TRUE(window_.HasLine(c.line, kYellow));
    auto red = RedLines();
    if (c.connected) {
      EXPECT_EQ(red.size(), red_before);
    } else {
      EXPECT_EQ(red.back(), "A connection to the Internet was not detected.");
    }
  }
  EXPECT_TRUE(window_.HasLine("Autodialer is not enabled.", kYellow));
  EXPECT_TRUE(window_.HasLine("gethostname attempt found IP: 192.168.1.5", kYellow));
  // Every start of the network library needs its stop, also on the paths that find no connection;
  // the check is repeated below for a failed lookup.
  EXPECT_EQ(net_.starts, net_.stops);

  // A host name that does not resolve: no connection.
  net_.names.erase("gamepc");
  EXPECT_FALSE(IsUserInternetConnected());
  EXPECT_EQ(RedLines().back(), "A connection to the Internet was not detected.");
  EXPECT_EQ(net_.starts, net_.stops);
}

TEST_F(ConnectivityTest, AutodialOnOrUnknownGivesTheShiftHint) {
  testing::FakeConnection connection(false, 0);
  const std::vector<std::string> hint = {
      "A connection to the Internet was not detected.",
      "You can hold down SHIFT while clicking the Update button, to try and force a connection."};
  EXPECT_FALSE(IsUserInternetConnected());  // no autodial value at all
  EXPECT_TRUE(window_.HasLine("Couldn't find autodialer setting.", kYellow));
  EXPECT_EQ(RedLines(), hint);

  SetAutodial(1);
  EXPECT_FALSE(IsUserInternetConnected());
  EXPECT_TRUE(window_.HasLine("IsUserInternetConnected found autodialer state.", kYellow));
  EXPECT_TRUE(window_.HasLine("Autodialer is on.", kYellow));
  // Two lines come from the call without a value and two from the call with autodial on.
  EXPECT_EQ(RedLines().size(), 4u);
  // In both states the function returns without looking up the machine's own name.
  EXPECT_TRUE(net_.lookups.empty());
}

}  // namespace
}  // namespace vx
