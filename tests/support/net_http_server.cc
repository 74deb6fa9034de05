#include "tests/support/net_http_server.h"
#include "tests/support/time_scale.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace vx::testing {
namespace {

using platform::posix::UniqueFd;

constexpr uint64_t kEndlessLength = 2ull << 30;
constexpr uint64_t kTrickleLength = 958 * 1024;

// Port 0 in the zeroed address lets the system choose, and getsockname then tells which port it
// was. On failure the result is an invalid descriptor and `*port` stays unchanged.
UniqueFd ListenOnLoopback(int* port) {
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fd;
  int on = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof sa;
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      listen(fd.get(), 16) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
    return UniqueFd();
  }
  *port = ntohs(sa.sin_port);
  return fd;
}

}  // namespace

// httplib compares header names without regard to case. A missing header and an empty one both
// give an empty string.
std::string RecordedRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

TestHttpServer::TestHttpServer(const std::string& folder) {
  server_.set_mount_point("/", folder);
  // Recorded before the answer goes out, so that a test that has its answer
  // also finds the request in the record.
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back({request.path, request.headers});
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    response.status = std::stoi(request.matches[1]);
    response.set_content("status page", "text/plain");
  });
  server_.Get(
      R"(/chunked/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        size_t size = std::stoul(request.matches[1]);
        response.set_chunked_content_provider(
            "text/plain", [size, sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
              if (sent < size) {
                size_t piece = std::min<size_t>(1000, size - sent);
                std::string bytes(piece, 'c');
                sink.write(bytes.data(), bytes.size());
                sent += piece;
              } else {
                sink.done();
              }
              return true;
            });
      });
  server_.Get(R"(/redirect/(.+))",
              [](const httplib::Request& request, httplib::Response& response) {
                response.set_redirect("/" + request.matches[1].str());
              });
  server_.Get(R"(/slow/(\d+))", [this](const httplib::Request& request,
                                       httplib::Response& response) {
    size_t size = std::stoul(request.matches[1]);
    response.set_content_provider(size, "application/octet-stream",
                                  [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                    if (stopping_) return false;
                                    std::string bytes(std::min<size_t>(4096, length), 's');
                                    if (offset >= 8192)
                                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                    streamed_ += bytes.size();
                                    return sink.write(bytes.data(), bytes.size());
                                  });
  });
  server_.Get(R"(/stall/(\d+))", [this](const httplib::Request& request,
                                        httplib::Response& response) {
    size_t size = std::stoul(request.matches[1]);
    response.set_content_provider(size, "application/octet-stream",
                                  [this](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset == 0) return sink.write("0123456789", 10);
                                    while (!stopping_)
                                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                    return false;
                                  });
  });
  server_.Get(R"(/pause/(\d+)/(\d+))", [this](const httplib::Request& request,
                                              httplib::Response& response) {
    size_t size = std::stoul(request.matches[1]);
    auto pause = std::chrono::milliseconds(std::stoul(request.matches[2]));
    response.set_content_provider(size, "application/octet-stream",
                                  [this, pause](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset == 0)
                                      return sink.write(std::string(1000, 'p').data(), 1000);
                                    const auto end = std::chrono::steady_clock::now() + pause;
                                    while (!stopping_ && std::chrono::steady_clock::now() < end) {
                                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                    }
                                    return false;
                                  });
  });
  server_.Get(
      R"(/trickle/(\d+)/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        const size_t rate = std::max<size_t>(std::stoul(request.matches[1]), 1);
        response.set_content_provider(kTrickleLength, "application/octet-stream",
                                      [this, rate](size_t, size_t length, httplib::DataSink& sink) {
                                        if (stopping_) return false;
                                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                        const std::string bytes(
                                            std::min(length, std::max<size_t>(rate / 10, 1)), 't');
                                        streamed_ += bytes.size();
                                        return sink.write(bytes.data(), bytes.size());
                                      });
      });
  server_.Get(R"(/endless(/.*)?)", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(kEndlessLength, "text/plain",
                                  [this](size_t, size_t length, httplib::DataSink& sink) {
                                    if (stopping_) return false;
                                    static const std::string kBytes(65536, 'e');
                                    size_t piece = std::min(length, kBytes.size());
                                    streamed_ += piece;
                                    return sink.write(kBytes.data(), piece);
                                  });
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // The socket listens from bind on; connections wait until the loop accepts
  // them. A stop() before the loop runs would be lost, so wait for the loop.
  testing::WaitUntil([&] { return port_ <= 0 || server_.is_running(); }, std::chrono::seconds(5),
                     std::chrono::milliseconds(1));
}

TestHttpServer::~TestHttpServer() {
  // Must come before the join: the listening thread finishes only after its running handlers do,
  // and a stalled one waits for this flag.
  stopping_ = true;
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

RawHttpServer::RawHttpServer(std::string reply, bool hold_open)
    : reply_(std::move(reply)), hold_open_(hold_open) {
  // The socket and port are set before the thread starts, since Serve() reads `listen_fd_` without
  // a lock.
  listen_fd_ = ListenOnLoopback(&port_);
  thread_ = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void RawHttpServer::Serve() {
  // Descriptors moved in here stay open until Serve() returns; others close at the end of their
  // loop pass.
  std::vector<UniqueFd> held;
  while (!stopping_ && listen_fd_.valid()) {
    pollfd p{listen_fd_.get(), POLLIN, 0};
    // The short timeout lets the loop notice `stopping_` within about 20 ms when no client
    // connects.
    if (poll(&p, 1, 20) <= 0) continue;
    UniqueFd fd(accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd.valid()) continue;
    std::string request;
    char buffer[4096];
    // Searches the whole text so far, as the blank line may be split between reads. A request body
    // is not waited for. If the client closes or sends nothing for 2 seconds, the reply is sent
    // anyway.
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd q{fd.get(), POLLIN, 0};
      if (poll(&q, 1, 2000) <= 0) break;
      ssize_t n = read(fd.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    if (!reply_.empty()) {
      // MSG_NOSIGNAL turns a client that has gone away into an error here instead of a SIGPIPE
      // that would end the test process.
      ssize_t ignored = send(fd.get(), reply_.data(), reply_.size(), MSG_NOSIGNAL);
      (void)ignored;
    }
    if (hold_open_) held.push_back(std::move(fd));
  }
}

// Returns -1 if no port could be bound.
int UnusedTcpPort() {
  int port = -1;
  UniqueFd bound = ListenOnLoopback(&port);  // released on return
  return port;
}

}  // namespace vx::testing
