// The echo of this platform: a real ICMP echo where the process may send one,
// the time of a TCP connection where it may not.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/icmp.h"
#include "platform/posix/icmp_posix.h"
#include "tests/support/net_http_server.h"

namespace vx::platform {
namespace {

using posix::EchoOutcome;

constexpr Ipv4 kLoopback = 0x7F000001;

TEST(NetIcmpTest, AnEchoToLoopbackComesBackWithinTheTimeout) {
  vx::testing::RawHttpServer listening("");
  uint32_t rtt = Echo().SendEcho(kLoopback, 1000, static_cast<uint16_t>(listening.port()));
  EXPECT_LT(rtt, 1000u);
}

TEST(NetIcmpTest, EachWayWhereThisProcessMayUseIt) {
  uint32_t ms = kNoEchoReply;
  EchoOutcome raw = posix::EchoByRawSocket(kLoopback, 1000, &ms);
  if (raw != EchoOutcome::kNotPermitted) {
    EXPECT_EQ(raw, EchoOutcome::kReply);
    EXPECT_LT(ms, 1000u);
  }
  EchoOutcome datagram = posix::EchoByIcmpSocket(kLoopback, 1000, &ms);
  if (datagram != EchoOutcome::kNotPermitted) {
    EXPECT_EQ(datagram, EchoOutcome::kReply);
    EXPECT_LT(ms, 1000u);
  }
  if (getuid() == 0) {
    EXPECT_EQ(raw, EchoOutcome::kReply) << "root may open a raw socket";
  }

  // A listening port and a closed one both answer.
  vx::testing::RawHttpServer listening("");
  ms = kNoEchoReply;
  EXPECT_EQ(posix::EchoByTcpConnect(kLoopback, static_cast<uint16_t>(listening.port()), 1000, &ms),
            EchoOutcome::kReply);
  EXPECT_LT(ms, 1000u);
  uint16_t closed = static_cast<uint16_t>(vx::testing::UnusedTcpPort());
  EXPECT_EQ(posix::EchoByTcpConnect(kLoopback, closed, 1000, &ms), EchoOutcome::kReply);
}

TEST(NetIcmpTest, AnOrdinaryUserStillGetsARoundTripTime) {
  if (getuid() != 0) {
    // This is the ordinary user already.
    EXPECT_LT(Echo().SendEcho(kLoopback, 1000, static_cast<uint16_t>(vx::testing::UnusedTcpPort())),
              1000u);
    return;
  }
  uint16_t closed = static_cast<uint16_t>(vx::testing::UnusedTcpPort());
  pid_t child = fork();
  if (child == 0) {
    // nobody: no raw socket, and the ICMP socket only where the system's
    // ping group range admits it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    uint32_t ms = 0;
    if (posix::EchoByRawSocket(kLoopback, 1000, &ms) != EchoOutcome::kNotPermitted) _exit(3);
    _exit(Echo().SendEcho(kLoopback, 1000, closed) < 1000 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(NetIcmpTest, InternetChecksum) {
  // An echo request with identifier 1 and sequence 1.
  unsigned char request[8] = {8, 0, 0, 0, 0, 1, 0, 1};
  uint16_t sum = posix::InternetChecksum(request, sizeof request);
  std::memcpy(request + 2, &sum, 2);
  EXPECT_EQ(request[2], 0xF7);
  EXPECT_EQ(request[3], 0xFD);
  // A message with its checksum in place sums to zero.
  EXPECT_EQ(posix::InternetChecksum(request, sizeof request), 0);
}

}  // namespace
}  // namespace vx::platform
