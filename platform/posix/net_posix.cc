// Datagrams and names on POSIX sockets.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/net.h"
#include "platform/posix/services_posix.h"
#include "platform/posix/socket_errors.h"
#include "platform/posix/unique_fd.h"

namespace vx::platform {
namespace {

sockaddr_in SocketAddress(Ipv4 address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address);
  return sa;
}

class PosixDatagramSocket : public DatagramSocket {
 public:
  explicit PosixDatagramSocket(posix::UniqueFd fd) : fd_(std::move(fd)) {}

  bool SendTo(Ipv4 address, uint16_t port, const void* data, size_t size, int* error) override {
    sockaddr_in to = SocketAddress(address, port);
    ssize_t n;
    // A signal can interrupt the call before anything is sent; that is retried rather than
    // reported.
    do {
      n = sendto(fd_.get(), data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      *error = posix::WsaErrorFromErrno(errno);
      return false;
    }
    return true;
  }

  int64_t ReceiveFrom(void* buffer, size_t capacity, Ipv4* from, uint16_t* from_port,
                      int* error) override {
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    ssize_t n;
    do {
      // recvfrom overwrites length with the size of the sender's address, so it is set again
      // before each try.
      length = sizeof sender;
      n = recvfrom(fd_.get(), buffer, capacity, 0, reinterpret_cast<sockaddr*>(&sender), &length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      *error = posix::WsaErrorFromErrno(errno);
      return -1;
    }
    *from = ntohl(sender.sin_addr.s_addr);
    *from_port = ntohs(sender.sin_port);
    // Zero is a valid result, an empty datagram, and not an end of stream. A datagram longer than
    // capacity is cut to fit and its rest is lost.
    return n;
  }

 private:
  posix::UniqueFd fd_;
};

class PosixNetwork : public Network {
 public:
  int StartSockets(uint16_t) override { return 0; }
  void StopSockets() override {}

  std::unique_ptr<DatagramSocket> OpenDatagramSocket(int* error) override {
    posix::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!fd.valid()) {
      *error = posix::WsaErrorFromErrno(errno);
      return nullptr;
    }
    // Linux reports an ICMP "port unreachable" on an unconnected socket only
    // with this option; Windows always reports it (as WSAECONNRESET).
    int on = 1;
    // The result is not checked: without the option the socket still sends and receives, but goes
    // without these reports.
    setsockopt(fd.get(), IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    return std::make_unique<PosixDatagramSocket>(std::move(fd));
  }

  bool ResolveName(std::string_view name, Ipv4* address) override {
    if (name.empty()) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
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
        // Leaves the loop rather than the method, so that the list is still freed below.
        break;
      }
    }
    freeaddrinfo(found);
    return ok;
  }

  bool HostName(std::string* name) override {
    char buffer[256] = {};
    // The last byte is held back and stays zero, so the text is terminated even if the name is cut
    // short.
    if (gethostname(buffer, sizeof buffer - 1) != 0) return false;
    *name = buffer;
    return !name->empty();
  }
};

PosixNetwork g_network;

}  // namespace

Ipv4 AddressFromText(std::string_view text) {
  in_addr parsed{};
  if (inet_aton(std::string(text).c_str(), &parsed) == 0) return kNoAddress;
  return ntohl(parsed.s_addr);
}

std::string AddressToText(Ipv4 address) {
  in_addr value{};
  value.s_addr = htonl(address);
  // Room for the longest dotted form, 15 characters, and its terminator.
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &value, text, sizeof text);
  return text;
}

}  // namespace vx::platform

namespace vx::platform::posix {

void InstallNet() { NetSlot().Exchange(&g_network); }

}  // namespace vx::platform::posix
