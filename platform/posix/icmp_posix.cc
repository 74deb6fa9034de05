// ICMP echo on POSIX. Written by hand: the echo libraries of the system need
// a raw socket, and an ordinary user here has neither that nor, on many
// systems, the unprivileged ICMP socket; the TCP stand-in covers that case.
#include "platform/posix/icmp_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/icmp.h"
#include "platform/posix/services_posix.h"
#include "platform/posix/unique_fd.h"

namespace vx::platform {
namespace posix {
namespace {

// Measures the round trip to an IPv4 host in milliseconds. SendEcho tries a raw ICMP socket, then
// an ICMP datagram socket, then a TCP connection, moving on when a way reports kNotPermitted; a
// timeout ends the search. Both ICMP ways share EchoOn and Exchange, which send one request and
// sift incoming packets until one matches or the deadline passes.
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;

struct IcmpHeader {
  uint8_t type;
  uint8_t code;
  uint16_t checksum;
  uint16_t id;
  uint16_t sequence;
};
// Exchange sends this struct as plain bytes and copies replies into it, so padding would shift the
// fields.
static_assert(sizeof(IcmpHeader) == 8);

// Shared by the whole process: echoes running side by side carry the same id and are told apart by
// sequence. It wraps from 65535 to 0.
std::atomic<uint16_t> g_sequence{0};

uint64_t NowMillis() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Waits until fd is ready for `events` or the deadline passes.
bool WaitUntil(int fd, short events, uint64_t deadline) {
  for (;;) {
    uint64_t now = NowMillis();
    // Tested before the unsigned subtraction below, which would wrap once the deadline is past.
    // After an interrupted poll the remaining wait is worked out again: 1000 ms interrupted at 300
    // leaves 700.
    if (now >= deadline) return false;
    pollfd p{fd, events, 0};
    int rc = poll(&p, 1, static_cast<int>(deadline - now));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

// One echo on an open ICMP socket. A raw socket hands over whole IP packets
// (and our own request on loopback); an ICMP datagram socket only replies to
// it, with the identifier replaced by the kernel.
EchoOutcome Exchange(int fd, bool raw, Ipv4 address, uint32_t timeout_ms, uint32_t* ms) {
  uint16_t id = static_cast<uint16_t>(getpid() & 0xFFFF);
  uint16_t sequence = g_sequence.fetch_add(1);
  IcmpHeader request{kEchoRequest, 0, 0, htons(id), htons(sequence)};
  // Summed while the checksum field is still zero, as the ICMP checksum requires.
  request.checksum = InternetChecksum(&request, sizeof request);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  uint64_t start = NowMillis();
  // One deadline covers the whole loop, so skipped packets do not prolong the wait.
  uint64_t deadline = start + timeout_ms;
  if (sendto(fd, &request, sizeof request, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
             sizeof to) < 0) {
    return EchoOutcome::kNoReply;
  }
  unsigned char packet[1500];
  while (WaitUntil(fd, POLLIN, deadline)) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t n = recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return EchoOutcome::kNoReply;
    }
    size_t offset = 0;
    if (raw) {
      if (n < 20) continue;
      // The low four bits count the IP header in 32-bit words: 0x45 gives 5 * 4 = 20, so the ICMP
      // header starts at byte 20.
      offset = static_cast<size_t>(packet[0] & 0x0F) * 4;
    }
    if (static_cast<size_t>(n) < offset + sizeof(IcmpHeader)) continue;
    IcmpHeader reply;
    std::memcpy(&reply, packet + offset, sizeof reply);
    // The type test drops our own looped-back request, the sequence test a late answer to an
    // earlier echo.
    if (reply.type != kEchoReply || reply.code != 0 || ntohs(reply.sequence) != sequence) continue;
    if (raw && ntohs(reply.id) != id) continue;
    if (ntohl(from.sin_addr.s_addr) != address) continue;
    *ms = static_cast<uint32_t>(NowMillis() - start);
    return EchoOutcome::kReply;
  }
  return EchoOutcome::kNoReply;
}

EchoOutcome EchoOn(int type, bool raw, Ipv4 address, uint32_t timeout_ms, uint32_t* ms) {
  UniqueFd fd(socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP));
  // This is where kNotPermitted comes from, before anything is sent; once the socket is open, the
  // result is kReply or kNoReply.
  if (!fd.valid()) return EchoOutcome::kNotPermitted;
  return Exchange(fd.get(), raw, address, timeout_ms, ms);
}

}  // namespace

uint16_t InternetChecksum(const void* data, size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  // Bytes are paired high half first, whatever the host's byte order. The header 08 00 00 00 00 01
  // 00 02 sums to 0x0803, and its complement 0xF7FC is stored as F7 FC.
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2)
    sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  if (size % 2) sum += static_cast<uint32_t>(bytes[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return htons(static_cast<uint16_t>(~sum));
}

EchoOutcome EchoByRawSocket(Ipv4 address, uint32_t timeout_ms, uint32_t* milliseconds) {
  return EchoOn(SOCK_RAW, true, address, timeout_ms, milliseconds);
}

EchoOutcome EchoByIcmpSocket(Ipv4 address, uint32_t timeout_ms, uint32_t* milliseconds) {
  return EchoOn(SOCK_DGRAM, false, address, timeout_ms, milliseconds);
}

EchoOutcome EchoByTcpConnect(Ipv4 address, uint16_t port, uint32_t timeout_ms,
                             uint32_t* milliseconds) {
  // Non-blocking, so that connect returns at once and WaitUntil, not the system's own connect
  // timeout, bounds the wait.
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!fd.valid()) return EchoOutcome::kNoReply;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(address);
  uint64_t start = NowMillis();
  int error = 0;
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      if (!WaitUntil(fd.get(), POLLOUT, start + timeout_ms)) return EchoOutcome::kNoReply;
      // Writable means the attempt has ended, well or badly. SO_ERROR replaces EINPROGRESS in
      // error with the result, 0 for a completed connection.
      socklen_t length = sizeof error;
      if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    }
  }
  // A refusal is an answer of the host as much as an accepted connection.
  if (error != 0 && error != ECONNREFUSED) return EchoOutcome::kNoReply;
  *milliseconds = static_cast<uint32_t>(NowMillis() - start);
  return EchoOutcome::kReply;
}

}  // namespace posix

namespace {

constexpr uint16_t kDefaultTcpPort = 80;

class PosixEcho : public EchoService {
 public:
  uint32_t SendEcho(Ipv4 address, uint32_t timeout_ms, uint16_t tcp_port) override {
    uint32_t ms = 0;
    using posix::EchoOutcome;
    EchoOutcome outcome = posix::EchoByRawSocket(address, timeout_ms, &ms);
    // A refused way returns without waiting, so falling through does not add up several timeouts.
    if (outcome == EchoOutcome::kNotPermitted) {
      outcome = posix::EchoByIcmpSocket(address, timeout_ms, &ms);
    }
    if (outcome == EchoOutcome::kNotPermitted) {
      outcome =
          posix::EchoByTcpConnect(address, tcp_port ? tcp_port : kDefaultTcpPort, timeout_ms, &ms);
    }
    return outcome == EchoOutcome::kReply ? ms : kNoEchoReply;
  }
};

PosixEcho g_echo;

}  // namespace

}  // namespace vx::platform

namespace vx::platform::posix {

void InstallEcho() { EchoSlot().Exchange(&g_echo); }

}  // namespace vx::platform::posix
