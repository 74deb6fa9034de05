// A patch version server for tests: a UDP socket on 127.0.0.1 whose answers a
// test scripts. Answers can also come from a second socket on another port
// or on 127.0.0.2, to show that the updater drops what its server did not send.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace vx::testing {

class UdpResponder {
 public:
  enum class From { kServer, kOtherPort, kOtherAddress };
  struct Answer {
    From from = From::kServer;
    std::string bytes;
  };
  // Called for every request; returns the datagrams to send back, in order
  // (none: the request stays unanswered).
  using Handler = std::function<std::vector<Answer>(const std::string& request)>;

  explicit UdpResponder(Handler handler);
  ~UdpResponder();

  int port() const { return port_; }
  std::vector<std::string> requests() const;
  // Sends a datagram from the server's socket to the client of request n.
  void AnswerRequest(size_t n, const std::string& bytes);

 private:
  void Serve();
  Handler handler_;
  platform::posix::UniqueFd server_fd_, other_port_fd_, other_address_fd_;
  int port_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::vector<std::pair<uint32_t, uint16_t>> clients_;  // address, port (host order)
  std::thread thread_;
};

// A UDP port on 127.0.0.1 with no socket behind it.
int UnusedUdpPort();

}  // namespace vx::testing
