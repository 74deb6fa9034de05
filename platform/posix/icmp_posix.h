// The ways this platform can send an echo, in the order it tries them.
#pragma once

#include <cstdint>

#include "platform/net.h"

namespace vx::platform::posix {

enum class EchoOutcome {
  kReply,         // *milliseconds holds the round-trip time
  kNoReply,       // sent (or tried), nothing came back in time
  kNotPermitted,  // this way is not open to the process; try the next
};

// An ICMP echo on a raw socket (root, or CAP_NET_RAW).
EchoOutcome EchoByRawSocket(Ipv4 address, uint32_t timeout_ms, uint32_t* milliseconds);
// An ICMP echo on the unprivileged ICMP socket (when net.ipv4.ping_group_range
// admits the process's group).
EchoOutcome EchoByIcmpSocket(Ipv4 address, uint32_t timeout_ms, uint32_t* milliseconds);
// The time to reach a TCP port: a completed or a refused connection answers.
EchoOutcome EchoByTcpConnect(Ipv4 address, uint16_t port, uint32_t timeout_ms,
                             uint32_t* milliseconds);

// The Internet checksum (RFC 1071) of an ICMP message.
uint16_t InternetChecksum(const void* data, size_t size);

}  // namespace vx::platform::posix
