// The smaller network services of the Windows build: datagrams and names on
// Windows Sockets, the ICMP echo, the connection state and the URL cache.
#include <gtest/gtest.h>
#include <windows.h>
#include <wininet.h>

#include <string>

#include "platform/connection.h"
#include "platform/http_client.h"
#include "platform/icmp.h"
#include "platform/net.h"
#include "platform/win32/icmp_win32.h"
#include "tests/windows/loopback_servers.h"

namespace vx::platform {
namespace {

constexpr Ipv4 kLoopback = 0x7F000001;

uint16_t PortOf(const std::string& host) {
  return static_cast<uint16_t>(std::stoi(host.substr(host.rfind(':') + 1)));
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(WinNetSockets, TheLibraryStartsAsAskedAndRefusesNoVersion) {
  EXPECT_EQ(Net().StartSockets(0x0202), 0);
  Net().StopSockets();
  EXPECT_EQ(Net().StartSockets(0x0002), 0);  // 2.0, as the host-name test asks
  Net().StopSockets();
  EXPECT_NE(Net().StartSockets(0x0000), 0);
}

TEST(WinNetSockets, ADatagramGoesOutAndItsAnswerComesBackWithItsSender) {
  const std::string responder = vx::testing::LoopbackServer("udp");
  ASSERT_FALSE(responder.empty()) << "the loopback servers are not up";
  ASSERT_EQ(Net().StartSockets(0x0202), 0);
  int error = 0;
  auto socket = Net().OpenDatagramSocket(&error);
  ASSERT_TRUE(socket) << error;
  const uint16_t port = PortOf(responder);
  ASSERT_TRUE(socket->SendTo(kLoopback, port, "BPUS", 4, &error)) << error;
  char buffer[65535];
  Ipv4 from = 0;
  uint16_t from_port = 0;
  ASSERT_EQ(socket->ReceiveFrom(buffer, sizeof buffer, &from, &from_port, &error), 7) << error;
  EXPECT_EQ(std::string(buffer, 7), "re:BPUS");
  EXPECT_EQ(from, kLoopback);
  EXPECT_EQ(from_port, port);

  // The all-ones address is refused on the spot, with the number Windows gives.
  EXPECT_FALSE(socket->SendTo(kNoAddress, port, "x", 1, &error));
  EXPECT_EQ(error, kWsaEacces);
  socket.reset();
  Net().StopSockets();
}

TEST(WinNetSockets, ARefusedPortArrivesAsConnectionReset) {
  if (UnderWine()) {
    // Wine asks Linux for no ICMP errors on an unconnected UDP socket, so the
    // receive would wait for good; the version query's caller gives up on it.
    GTEST_SKIP() << "Wine does not report a refused UDP port";
  }
  int error = 0;
  auto socket = Net().OpenDatagramSocket(&error);
  ASSERT_TRUE(socket) << error;
  ASSERT_TRUE(socket->SendTo(kLoopback, 9, "x", 1, &error)) << error;  // discard: not served
  char buffer[16];
  Ipv4 from = 0;
  uint16_t port = 0;
  EXPECT_EQ(socket->ReceiveFrom(buffer, sizeof buffer, &from, &port, &error), -1);
  EXPECT_EQ(error, kWsaEconnreset);
}

TEST(WinNetIcmp, AnEchoToLoopbackComesBackWithinTheTimeout) {
  const std::string silent = vx::testing::LoopbackServer("silent");
  ASSERT_FALSE(silent.empty()) << "the loopback servers are not up";
  EXPECT_LT(Echo().SendEcho(kLoopback, 1000, PortOf(silent)), 1000u);
}

TEST(WinNetIcmp, TheTcpStandInAnswersForListeningAndClosedPorts) {
  const std::string silent = vx::testing::LoopbackServer("silent");
  ASSERT_FALSE(silent.empty()) << "the loopback servers are not up";
  uint32_t ms = kNoEchoReply;
  EXPECT_TRUE(win32::EchoByTcpConnect(kLoopback, PortOf(silent), 1000, &ms));
  EXPECT_LT(ms, 1000u);
  ms = kNoEchoReply;
  EXPECT_TRUE(win32::EchoByTcpConnect(kLoopback, 1, 1000, &ms));  // refused: an answer too
  EXPECT_LT(ms, 1000u);
}

TEST(WinNetConnection, TheStateAndItsKindsAgree) {
  uint32_t flags = 7;
  const bool connected = Connection().GetConnectedState(&flags);
  EXPECT_EQ(flags & ~7u, 0u);
  if (flags & (kConnectionModem | kConnectionLan)) {
    EXPECT_TRUE(connected);
  }
}

TEST(WinNetUrlCache, EntriesAreFoundAndDeletedOneByOne) {
  const std::wstring url = L"http://patch.vexmoor2.example/cache-test/info.txt";
  wchar_t file[MAX_PATH] = {};
  ASSERT_TRUE(CreateUrlCacheEntryW(url.c_str(), 0, L"txt", file, 0)) << GetLastError();
  HANDLE h = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, "Version=1", 9, &written, nullptr);
  CloseHandle(h);
  FILETIME never{};
  ASSERT_TRUE(CommitUrlCacheEntryW(url.c_str(), file, never, never, NORMAL_CACHE_ENTRY, nullptr, 0,
                                   nullptr, nullptr))
      << GetLastError();

  auto count = [](const std::string& wanted, size_t buffer) {
    int found = 0;
    auto walk = Cache().Enumerate();
    std::string entry;
    while (walk->Next(buffer, &entry)) found += entry == wanted;
    return found;
  };
  const std::string narrow = "http://patch.vexmoor2.example/cache-test/info.txt";
  EXPECT_EQ(count(narrow, 4096), 1);
  // A buffer too small for any record ends the walk at once.
  EXPECT_EQ(count(narrow, 16), 0);
  EXPECT_EQ(Cache().DeleteEntry(narrow), 0u);
  EXPECT_EQ(count(narrow, 4096), 0);
  EXPECT_EQ(Cache().DeleteEntry(narrow), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace vx::platform
