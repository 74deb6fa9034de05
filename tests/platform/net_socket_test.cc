// The POSIX datagram service, and how socket errors become the Windows
// Sockets numbers that the updater logs (names: net_address_test.cc).
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/net.h"
#include "platform/posix/socket_errors.h"
#include "tests/support/net_udp_responder.h"

namespace vx::platform {
namespace {

// Several errno values may share one number: EACCES and EPERM both become kWsaEacces, so the
// mapping cannot be turned back.
TEST(NetSocketTest, ErrnoValuesBecomeWindowsSocketsNumbers) {
  struct Case {
    int error;
    int wsa;
  } cases[] = {
      {ECONNREFUSED, kWsaEconnreset},  // a refused UDP port, as Windows words it
      {ECONNRESET, kWsaEconnreset},
      {ENETUNREACH, kWsaEnetunreach},
      {EHOSTUNREACH, kWsaEhostunreach},
      {EACCES, kWsaEacces},
      {EPERM, kWsaEacces},
      {EMSGSIZE, kWsaEmsgsize},
      {EINTR, kWsaEintr},
      {EAGAIN, kWsaEwouldblock},
      {ENOBUFS, kWsaEnobufs},
      {ENETDOWN, kWsaEnetdown},
      {EADDRNOTAVAIL, kWsaEaddrnotavail},
      {ETIMEDOUT, kWsaEtimedout},
      {ENOTSOCK, kWsaEnotsock},
      {EAFNOSUPPORT, kWsaEafnosupport},
      {EDESTADDRREQ, kWsaEdestaddrreq},
      {EINVAL, kWsaEinval},
      // No counterpart: outside the Windows Sockets range, never a false name.
      {ENOSYS, 20000 + ENOSYS},
  };
  // The errno value is printed on failure, since the loop would not otherwise show which row went
  // wrong.
  for (const auto& c : cases) EXPECT_EQ(posix::WsaErrorFromErrno(c.error), c.wsa) << c.error;
}

TEST(NetSocketTest, DatagramsGoOutAndComeBackWithTheirSender) {
  vx::testing::UdpResponder echo([](const std::string& request) {
    return std::vector<vx::testing::UdpResponder::Answer>{{{}, "re:" + request}};
  });
  int error = 0;
  auto socket = Net().OpenDatagramSocket(&error);
  // A failed assertion leaves the test here, before the pointer is used.
  ASSERT_TRUE(socket);
  ASSERT_TRUE(socket->SendTo(0x7F000001, static_cast<uint16_t>(echo.port()), "hi", 2, &error));
  char buffer[64];
  Ipv4 from = 0;
  uint16_t port = 0;
  // Five bytes are the three of "re:" and the two of "hi". The count marks the end of the data, so
  // the string below is built with that length.
  ASSERT_EQ(socket->ReceiveFrom(buffer, sizeof buffer, &from, &port, &error), 5);
  EXPECT_EQ(std::string(buffer, 5), "re:hi");
  EXPECT_EQ(from, 0x7F000001u);
  EXPECT_EQ(port, echo.port());
}

TEST(NetSocketTest, ARefusedPortArrivesAsConnectionReset) {
  int error = 0;
  auto socket = Net().OpenDatagramSocket(&error);
  ASSERT_TRUE(socket);
  uint16_t closed = static_cast<uint16_t>(vx::testing::UnusedUdpPort());
  // The send itself succeeds, because a UDP refusal only comes back after the datagram has gone
  // out. It then surfaces on the receive as -1 with the error set.
  ASSERT_TRUE(socket->SendTo(0x7F000001, closed, "x", 1, &error));
  char buffer[16];
  Ipv4 from = 0;
  uint16_t port = 0;
  EXPECT_EQ(socket->ReceiveFrom(buffer, sizeof buffer, &from, &port, &error), -1);
  EXPECT_EQ(error, kWsaEconnreset);
  // The all-ones address is refused on the spot.
  EXPECT_FALSE(socket->SendTo(kNoAddress, closed, "x", 1, &error));
  // The variable still held kWsaEconnreset from the receive, so the failed send must have written
  // its own error.
  EXPECT_EQ(error, kWsaEacces);
}

}  // namespace
}  // namespace vx::platform
