// Clients of the patch server for its tests: raw HTTP requests and
// connections from any loopback address, version server queries, and the
// command run as a child process with its ports read from its output.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/time_scale.h"

namespace vx::testing {

inline sockaddr_in LoopbackAddress(const std::string& address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  return a;
}

// A TCP connection to 127.0.0.1:`port` from the loopback address `from`
// (127.0.0.0/8 holds many, so a test can be many clients); -1 when the
// socket cannot be made. Without `wait`, the connection is left to complete
// in the background.
inline int ConnectFrom(const std::string& from, uint16_t port, bool wait = true) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return -1;
  sockaddr_in local = LoopbackAddress(from, 0);
  sockaddr_in server = LoopbackAddress("127.0.0.1", port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 && wait)) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// One request on a fresh connection, sent as written; the status code, or -1.
inline int RawHttpStatus(uint16_t port, const std::string& request,
                         const std::string& from = "127.0.0.1") {
  int fd = ConnectFrom(from, port);
  if (fd < 0) return -1;
  int status = -1;
  if (SendAll(fd, request)) {
    char reply[256] = {};
    if (recv(fd, reply, sizeof reply - 1, 0) > 12) status = std::atoi(reply + 9);
  }
  close(fd);
  return status;
}

// Sends a datagram and waits up to `wait_ms` for the answer; empty without one.
inline std::string AskUdp(uint16_t port, const std::string& datagram, int wait_ms = 2000) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = LoopbackAddress("127.0.0.1", port);
  std::string answer;
  if (sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address),
             sizeof address) == static_cast<ssize_t>(datagram.size())) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) == 1) {
      std::vector<char> buffer(70000);
      ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
      if (n > 0) answer.assign(buffer.data(), static_cast<size_t>(n));
    }
  }
  close(fd);
  return answer;
}

// The resident memory of a process in KiB, from /proc; 0 when unknown.
inline long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;  // its standard output
};

inline Child Spawn(const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  return {pid, fdopen(pipe_fds[0], "r")};
}

inline std::string ReadLine(FILE* in) {
  char line[512];
  if (!fgets(line, sizeof line, in)) return "";
  std::string text(line);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Waits up to the guard of `limit` for a child to end; its wait status, or -1
// when it was still running (it is then killed).
inline int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + Guard(limit);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// `vxpublish serve` on ports of the system's choice, as a child process.
struct ServeCommand {
  Child child;
  uint16_t http_port = 0, udp_port = 0;

  // Starts it and reads its first three lines; false when they are not the
  // serving line and the two ports.
  bool Start(const std::string& exe, const std::string& root) {
    child = Spawn({exe, "serve", root, "--http-port", "0", "--udp-port", "0"});
    if (child.pid <= 0 || ReadLine(child.out) != "serving " + root) return false;
    std::string http = ReadLine(child.out), udp = ReadLine(child.out);
    if (http.rfind("http 127.0.0.1:", 0) != 0 || udp.rfind("udp 127.0.0.1:", 0) != 0) return false;
    http_port = static_cast<uint16_t>(std::atoi(http.c_str() + 15));
    udp_port = static_cast<uint16_t>(std::atoi(udp.c_str() + 14));
    return true;
  }
  ~ServeCommand() {
    if (child.pid > 0 && waitpid(child.pid, nullptr, WNOHANG) == 0) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, nullptr, 0);
    }
    if (child.out) fclose(child.out);
  }
};

}  // namespace vx::testing
