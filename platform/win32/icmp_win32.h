// The ways this platform sends an echo: the ICMP helper functions, and where
// the system permits them no ICMP (Wine without the right to an ICMP socket),
// the time to reach a TCP port.
#pragma once

#include <cstdint>

#include "platform/net.h"

namespace vx::platform::win32 {

// The time to reach `port` of `address` by TCP: an accepted or a refused
// connection answers. False when neither came within the timeout.
bool EchoByTcpConnect(Ipv4 address, uint16_t port, uint32_t timeout_ms, uint32_t* milliseconds);

}  // namespace vx::platform::win32
