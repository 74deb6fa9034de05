/*
 * Receives datagrams on a loopback socket, records them with their senders and sends back what the
 * handler returns. Receiving and the handler run on one background thread, while tests read
 * requests() or call AnswerRequest() from their own. `requests_` and `clients_` are shared under
 * `mu_` and grow together, so one index fits both.
 */
#include "tests/support/net_udp_responder.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vx::testing {
namespace {

using platform::posix::UniqueFd;

// Takes the address in host order and binds to port 0, so the system chooses. `port` may be null
// when the caller has no use for the number.
UniqueFd BoundUdpSocket(uint32_t address, int* port) {
  UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fd;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  socklen_t length = sizeof sa;
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
    return UniqueFd();
  }
  if (port) *port = ntohs(sa.sin_port);
  return fd;
}

void SendTo(const UniqueFd& fd, uint32_t address, uint16_t port, const std::string& bytes) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  to.sin_port = htons(port);
  ssize_t ignored =
      sendto(fd.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  (void)ignored;
}

}  // namespace

// The sockets are bound before the thread starts, as Serve() uses them without a lock.
UdpResponder::UdpResponder(Handler handler) : handler_(std::move(handler)) {
  server_fd_ = BoundUdpSocket(INADDR_LOOPBACK, &port_);
  other_port_fd_ = BoundUdpSocket(INADDR_LOOPBACK, nullptr);
  other_address_fd_ = BoundUdpSocket(INADDR_LOOPBACK + 1, nullptr);  // 127.0.0.2
  thread_ = std::thread([this] { Serve(); });
}

UdpResponder::~UdpResponder() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> UdpResponder::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

// Counts requests from 0 in order of arrival and does nothing if request n has not come yet. This
// permits late, repeated or reordered answers outside the handler.
void UdpResponder::AnswerRequest(size_t n, const std::string& bytes) {
  std::pair<uint32_t, uint16_t> client;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (n >= clients_.size()) return;
    client = clients_[n];
  }
  SendTo(server_fd_, client.first, client.second, bytes);
}

void UdpResponder::Serve() {
  // Larger than the biggest UDP payload over IPv4, so a request is never cut off.
  std::vector<char> buffer(65536);
  while (!stopping_ && server_fd_.valid()) {
    pollfd p{server_fd_.get(), POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t n = recvfrom(server_fd_.get(), buffer.data(), buffer.size(), 0,
                         reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) continue;
    std::string request(buffer.data(), static_cast<size_t>(n));
    // Kept in host order because SendTo() converts back to network order.
    uint32_t address = ntohl(from.sin_addr.s_addr);
    uint16_t port = ntohs(from.sin_port);
    {
      // The lock ends before the handler runs, so a handler may call requests() or AnswerRequest()
      // without deadlock, and already finds the current request recorded.
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(request);
      clients_.emplace_back(address, port);
    }
    for (const Answer& answer : handler_(request)) {
      // The client sees the sending socket's address as the source, so this choice decides whether
      // an answer seems to come from the server.
      const UniqueFd& fd = answer.from == From::kServer      ? server_fd_
                           : answer.from == From::kOtherPort ? other_port_fd_
                                                             : other_address_fd_;
      SendTo(fd, address, port, answer.bytes);
    }
  }
}

int UnusedUdpPort() {
  int port = -1;
  UniqueFd bound = BoundUdpSocket(INADDR_LOOPBACK, &port);  // released on return
  return port;
}

}  // namespace vx::testing
