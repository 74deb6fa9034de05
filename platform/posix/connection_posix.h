// How this platform derives the connection flags from the machine's interfaces.
#pragma once

#include <cstdint>
#include <vector>

namespace vx::platform::posix {

struct InterfaceFacts {
  bool up = false;                // IFF_UP and IFF_RUNNING
  bool loopback = false;          // IFF_LOOPBACK
  bool point_to_point = false;    // IFF_POINTOPOINT
  bool routable_address = false;  // IPv4, or IPv6 beyond link-local
};

// A point-to-point link that is up with an address counts as a modem, any
// other non-loopback interface that is up with an address as a LAN; a
// configured proxy adds the proxy flag.
uint32_t ConnectionFlagsFrom(const std::vector<InterfaceFacts>& interfaces, bool proxy_configured);

}  // namespace vx::platform::posix
