/*
 * Checks how facts about network interfaces and a proxy setting become connection flags. The first
 * test feeds in made-up interfaces, so each case has one exact answer. The second asks the running
 * machine, whose interfaces are unknown, and checks only relations that hold on any machine.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/connection.h"
#include "platform/posix/connection_posix.h"
#include "tests/support/forwarding_system.h"

namespace vx::platform {
namespace {

using posix::InterfaceFacts;

TEST(NetConnectionTest, FlagsFromTheInterfaces) {
  InterfaceFacts loopback{true, true, false, true};
  InterfaceFacts ethernet{true, false, false, true};
  InterfaceFacts down{false, false, false, true};
  InterfaceFacts link_local_only{true, false, false, false};
  InterfaceFacts ppp{true, false, true, true};
  struct Case {
    std::vector<InterfaceFacts> interfaces;
    bool proxy;
    uint32_t flags;
  } cases[] = {
      {{loopback}, false, 0},
      {{loopback, ethernet}, false, kConnectionLan},
      {{down, link_local_only}, false, 0},
      {{ppp}, false, kConnectionModem},
      {{ppp, ethernet}, true, kConnectionModem | kConnectionLan | kConnectionProxy},
      {{loopback}, true, kConnectionProxy},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(posix::ConnectionFlagsFrom(c.interfaces, c.proxy), c.flags);
  }
}

TEST(NetConnectionTest, TheMachinesOwnStateIsConsistent) {
  testing::EnvironmentSystem env;
  env.SetEnv("https_proxy", "http://127.0.0.1:3128");
  // Starts with the low three bits set, so the call has to write its own result.
  uint32_t flags = 7;
  bool connected = Connection().GetConnectedState(&flags);
  EXPECT_EQ(flags & ~7u, 0u);
  EXPECT_TRUE(flags & kConnectionProxy);
  // A proxy alone does not count as a connection.
  EXPECT_EQ(connected, (flags & (kConnectionModem | kConnectionLan)) != 0);
}

}  // namespace
}  // namespace vx::platform
