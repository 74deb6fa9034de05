#include "platform/win32/icmp_win32.h"

#include <winsock2.h>
// After winsock2.h, which brings the Windows types they use; in this order.
#include <iphlpapi.h>
// After iphlpapi.h.
#include <icmpapi.h>

#include "platform/icmp.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/win32_errors.h"

namespace vx::platform {
namespace win32 {

bool EchoByTcpConnect(Ipv4 address, uint16_t port, uint32_t timeout_ms, uint32_t* milliseconds) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  bool answered = false;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  u_long non_blocking = 1;
  if (s != INVALID_SOCKET && ioctlsocket(s, FIONBIO, &non_blocking) == 0) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    const ULONGLONG start = GetTickCount64();
    int error = 0;
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == SOCKET_ERROR) {
      error = LastSocketError();
      if (error == WSAEWOULDBLOCK) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval wait{static_cast<long>(timeout_ms / 1000),
                     static_cast<long>(timeout_ms % 1000) * 1000};
        // A refused connection shows in the failed set on Windows.
        if (select(0, nullptr, &writable, &failed, &wait) > 0) {
          int length = sizeof error;
          error = 0;
          if (FD_ISSET(s, &failed)) {
            getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
            if (error == 0) error = WSAECONNREFUSED;
          }
        } else {
          error = WSAETIMEDOUT;
        }
      }
    }
    // A refusal is an answer of the host as much as an accepted connection.
    if (error == 0 || error == WSAECONNREFUSED) {
      *milliseconds = static_cast<uint32_t>(GetTickCount64() - start);
      answered = true;
    }
  }
  if (s != INVALID_SOCKET) closesocket(s);
  WSACleanup();
  return answered;
}

}  // namespace win32

namespace {

constexpr uint16_t kDefaultTcpPort = 80;

class IcmpEcho : public EchoService {
 public:
  uint32_t SendEcho(Ipv4 address, uint32_t timeout_ms, uint16_t tcp_port) override {
    HANDLE icmp = IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE) return kNoEchoReply;
    // One reply record and room for an ICMP error; no data is sent.
    alignas(ICMP_ECHO_REPLY) unsigned char reply[sizeof(ICMP_ECHO_REPLY) + 8] = {};
    char no_data = 0;
    const DWORD replies =
        IcmpSendEcho(icmp, htonl(address), &no_data, 0, nullptr, reply, sizeof reply, timeout_ms);
    const DWORD error = replies == 0 ? GetLastError() : ERROR_SUCCESS;
    IcmpCloseHandle(icmp);
    if (replies > 0) return reinterpret_cast<const ICMP_ECHO_REPLY*>(reply)->RoundTripTime;
    // Wine without the right to an ICMP socket says so; Windows never does.
    if (error == ERROR_ACCESS_DENIED) {
      uint32_t ms = 0;
      if (win32::EchoByTcpConnect(address, tcp_port ? tcp_port : kDefaultTcpPort, timeout_ms,
                                  &ms)) {
        return ms;
      }
    }
    return kNoEchoReply;
  }
};

IcmpEcho g_echo;

}  // namespace
}  // namespace vx::platform

namespace vx::platform::win32 {

void InstallEcho() { EchoSlot().Exchange(&g_echo); }

}  // namespace vx::platform::win32
