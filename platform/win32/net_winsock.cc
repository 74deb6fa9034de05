// Datagrams and names on Windows Sockets.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstdio>

#include "platform/net.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/win32_errors.h"

namespace vx::platform {
namespace {

constexpr WORD kOwnSocketsVersion = MAKEWORD(2, 2);

// One start of the sockets library, held for the object's lifetime, so that
// each service call stands by itself whatever the caller started.
class SocketsStarted {
 public:
  SocketsStarted() {
    WSADATA data;
    result_ = WSAStartup(kOwnSocketsVersion, &data);
  }
  ~SocketsStarted() {
    if (result_ == 0) WSACleanup();
  }
  SocketsStarted(const SocketsStarted&) = delete;
  SocketsStarted& operator=(const SocketsStarted&) = delete;
  int result() const { return result_; }

 private:
  int result_;
};

sockaddr_in SocketAddress(Ipv4 address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address);
  return sa;
}

class WinsockDatagramSocket : public DatagramSocket {
 public:
  explicit WinsockDatagramSocket(SOCKET socket) : socket_(socket) {}
  ~WinsockDatagramSocket() override { closesocket(socket_); }

  bool SendTo(Ipv4 address, uint16_t port, const void* data, size_t size, int* error) override {
    if (size > INT_MAX) {
      *error = kWsaEmsgsize;
      return false;
    }
    sockaddr_in to = SocketAddress(address, port);
    if (sendto(socket_, static_cast<const char*>(data), static_cast<int>(size), 0,
               reinterpret_cast<sockaddr*>(&to), sizeof to) == SOCKET_ERROR) {
      *error = win32::LastSocketError();
      return false;
    }
    return true;
  }

  int64_t ReceiveFrom(void* buffer, size_t capacity, Ipv4* from, uint16_t* from_port,
                      int* error) override {
    sockaddr_in sender{};
    int length = sizeof sender;
    const int n = recvfrom(socket_, static_cast<char*>(buffer),
                           static_cast<int>(capacity > INT_MAX ? INT_MAX : capacity), 0,
                           reinterpret_cast<sockaddr*>(&sender), &length);
    if (n == SOCKET_ERROR) {
      *error = win32::LastSocketError();
      return -1;
    }
    *from = ntohl(sender.sin_addr.s_addr);
    *from_port = ntohs(sender.sin_port);
    return n;
  }

 private:
  SocketsStarted started_;  // before socket_ is closed, not after
  SOCKET socket_;
};

class WinsockNetwork : public Network {
 public:
  int StartSockets(uint16_t version) override {
    WSADATA data;
    return WSAStartup(version, &data);
  }
  void StopSockets() override { WSACleanup(); }

  std::unique_ptr<DatagramSocket> OpenDatagramSocket(int* error) override {
    SocketsStarted started;
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
      *error = win32::LastSocketError();
      return nullptr;
    }
    return std::make_unique<WinsockDatagramSocket>(s);
  }

  bool ResolveName(std::string_view name, Ipv4* address) override {
    if (name.empty()) return false;
    SocketsStarted started;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(std::string(name).c_str(), nullptr, &hints, &found) != 0 || !found) {
      return false;
    }
    bool ok = false;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
      if (entry->ai_family == AF_INET && entry->ai_addr) {
        *address = ntohl(reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
        ok = true;
        break;
      }
    }
    freeaddrinfo(found);
    return ok;
  }

  bool HostName(std::string* name) override {
    SocketsStarted started;
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return false;
    *name = buffer;
    return !name->empty();
  }
};

WinsockNetwork g_network;

}  // namespace

Ipv4 AddressFromText(std::string_view text) {
  const unsigned long value = inet_addr(std::string(text).c_str());
  return value == INADDR_NONE ? kNoAddress : ntohl(value);
}

std::string AddressToText(Ipv4 address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
  return text;
}

}  // namespace vx::platform

namespace vx::platform::win32 {

void InstallNet() { NetSlot().Exchange(&g_network); }

}  // namespace vx::platform::win32
