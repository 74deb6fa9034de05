// A real FTP server for tests: pyftpdlib, started with /usr/bin/python3 on
// 127.0.0.1 and a port of the system's choosing, anonymous and read-only over
// a folder, in both active and passive mode. It records the command word of
// every command it receives. Given a `pasv_address`, it names that address in
// its passive-mode replies and offers no EPSV, so that a client must ignore
// the address to reach it. Given a `send_limit`, it sends file data at that
// many bytes a second, in small pieces.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vx::testing {

class TestFtpServer {
 public:
  explicit TestFtpServer(const std::string& folder, const std::string& pasv_address = "",
                         int send_limit = 0);
  ~TestFtpServer();

  // False when the server did not come up (the reason is in `failure`).
  bool started() const { return port_ > 0; }
  std::string failure;
  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // The command words received so far ("USER", "PASV", "RETR", ...).
  std::vector<std::string> commands() const;

 private:
  pid_t pid_ = -1;
  int port_ = -1;
  std::string command_log_;
};

}  // namespace vx::testing
