// ICMP echo ("ping").
//
// Thread-safe; each call is complete in itself (it opens and closes whatever
// it needs). Nothing here throws.
#pragma once

#include <cstdint>

#include "platform/net.h"
#include "platform/service.h"

namespace vx::platform {

// The round-trip time of an echo that got no reply: larger than any timeout.
inline constexpr uint32_t kNoEchoReply = 0xFFFFFFFFu;

class EchoService {
 public:
  virtual ~EchoService() = default;
  // Sends one echo request without data to `address` and waits at most
  // `timeout_ms` for its reply. Returns the round-trip time in milliseconds, or
  // kNoEchoReply. Where the system permits no ICMP socket to the caller, the
  // time taken to reach `tcp_port` of the address by TCP (an accepted or a
  // refused connection both answer) stands in for the round trip.
  virtual uint32_t SendEcho(Ipv4 address, uint32_t timeout_ms, uint16_t tcp_port) = 0;
};

EchoService& Echo();
ServiceSlot<EchoService>& EchoSlot();

}  // namespace vx::platform
