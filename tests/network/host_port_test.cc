/*
 * Runs a table of host strings through both splitters: a single colon ends the host even when no
 * usable port follows it, and the fallback then serves as the port.
 */
#include "network/host_port.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(HostPortTest, PortsAreSplitOffOnlyWhenTheyAreOne) {
  struct Case {
    const char* host;
    const char* without_port;
    uint16_t port;  // with a fallback of 80
  } cases[] = {
      {"127.0.0.1:18080", "127.0.0.1", 18080},
      {"patch.example", "patch.example", 80},
      {"patch.example:21", "patch.example", 21},
      {"patch.example:", "patch.example", 80},
      {"patch.example:99999", "patch.example", 80},
      {"patch.example:12ab", "patch.example", 80},
      {"::1", "::1", 80},  // an IPv6 literal keeps its colons
      {"", "", 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(HostWithoutPort(c.host), c.without_port);
    // 99999 does not fit into 16 bits, so 80 is expected.
    EXPECT_EQ(PortOfHost(c.host, 80), c.port);
  }
}

}  // namespace
}  // namespace vx
