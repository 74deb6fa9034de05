// An HTTP server for tests, in the test process, on 127.0.0.1 and a port of
// the system's choosing. It serves a folder at "/" and answers a few paths
// of its own that misbehave on purpose:
//
//   /status/<n>        status n with a short body
//   /chunked/<n>       n bytes ('c') without Content-Length
//   /redirect/<path>   302 to /<path>
//   /slow/<n>          n bytes with Content-Length, 4096 every 20 ms
//   /stall/<n>         Content-Length n, 10 bytes, then silence
//   /pause/<n>/<ms>    Content-Length n, 1000 bytes, silence for ms, then the end
//   /endless[/<path>]  a Content-Length of 2 GiB, sent until the client stops
//   /trickle/<r>/<path> a Content-Length of 958 KiB, r bytes a second (in tenths)
//
// Every request is recorded with its headers.
#pragma once

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace vx::testing {

struct RecordedRequest {
  std::string path;
  httplib::Headers headers;
  std::string Header(const std::string& name) const;
};

class TestHttpServer {
 public:
  explicit TestHttpServer(const std::string& folder);
  ~TestHttpServer();

  int port() const { return port_; }
  // "127.0.0.1:<port>", the form a patch host or site carries.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<RecordedRequest> requests() const;
  // Bytes the /endless, /slow and /trickle answers have sent so far.
  uint64_t streamed() const { return streamed_.load(); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> streamed_{0};
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
};

// A TCP server that answers every connection with fixed bytes (read after
// the request's blank line) and then closes it, or keeps it open when asked.
class RawHttpServer {
 public:
  explicit RawHttpServer(std::string reply, bool hold_open = false);
  ~RawHttpServer();
  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve();
  std::string reply_;
  bool hold_open_;
  platform::posix::UniqueFd listen_fd_;
  int port_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
int UnusedTcpPort();

}  // namespace vx::testing
