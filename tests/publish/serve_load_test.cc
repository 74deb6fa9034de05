// The patch server under hostile load: slow, idle and endless clients, a
// standard output that nobody reads, a flood of large datagrams. Each test
// runs `vxpublish serve` as a child process, as an admin would, and prints
// what it measured; the bounds asserted are far from what a sound server
// needs, so that a loaded machine does not fail them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/publish/publish_fixture.h"
#include "tests/publish/server_fixture.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::ConnectFrom;
using testing::SendAll;

constexpr char kInfoRequest[] =
    "GET /vxm2_pc_autopatch.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

long Milliseconds(Clock::duration d) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The whole answer to one request on a fresh connection from `from`, read
// until the server closes; empty when nothing came within the guard of `limit`.
std::string Fetch(uint16_t port, const std::string& request, std::chrono::milliseconds limit,
                  const std::string& from = "127.0.0.1") {
  int fd = ConnectFrom(from, port);
  std::string reply;
  if (fd >= 0 && SendAll(fd, request)) {
    const auto end = Clock::now() + testing::Guard(limit);
    char buffer[65536];
    for (;;) {
      int left = static_cast<int>(Milliseconds(end - Clock::now()));
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) != 1) break;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<size_t>(n));
    }
  }
  if (fd >= 0) close(fd);
  return reply;
}

class ServeLoadTest : public testing::PublishTest {
 protected:
  void SetUp() override {
    PublishTest::SetUp();
    root_ = scratch_ + "/root";
    testing::WriteFile(root_ + "/vxm2_pc_autopatch.txt", "latestautopatcherversion=1.01\n");
    testing::WriteFile(root_ + "/big.zip", testing::Noise(8 << 20, 5));
    ASSERT_TRUE(server_.Start(VXPUBLISH_EXE, root_));
    // Its output is read all along (except where a test says otherwise),
    // at the pace of a slow terminal when slow_reader_ is set.
    reader_ = std::thread([this] {
      char buffer[4096];
      while (!stop_reading_ && fgets(buffer, sizeof buffer, server_.child.out)) {
        if (slow_reader_) std::this_thread::sleep_for(1ms);
      }
    });
  }
  void TearDown() override {
    stop_reading_ = true;
    if (waitpid(server_.child.pid, nullptr, WNOHANG) == 0) {
      kill(server_.child.pid, SIGKILL);
      waitpid(server_.child.pid, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    PublishTest::TearDown();
  }
  // The time a normal client's request takes to be answered in full.
  Clock::duration TimeNormalRequest(bool* answered) {
    const auto start = Clock::now();
    std::string reply = Fetch(server_.http_port, kInfoRequest, 60s);
    *answered = reply.rfind("HTTP/1.1 200", 0) == 0 &&
                reply.find("latestautopatcherversion=1.01\n") != std::string::npos;
    return Clock::now() - start;
  }

  std::string root_;
  testing::ServeCommand server_;
  std::thread reader_;
  std::atomic<bool> stop_reading_{false}, slow_reader_{false};
};

TEST_F(ServeLoadTest, SlowAndIdleClientsDoNotHoldUpOthers) {
  // 40 slow clients, each from an address of its own, sending one header
  // line every 3 s; 2000 idle connections from 20 addresses.
  std::vector<int> slow, idle;
  for (int i = 0; i < 40; ++i) {
    int fd = ConnectFrom("127.0.0." + std::to_string(10 + i), server_.http_port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, "GET /big.zip HTTP/1.1\r\n"));
    slow.push_back(fd);
  }
  for (int i = 0; i < 2000; ++i) {
    int fd = ConnectFrom("127.0.1." + std::to_string(1 + i % 20), server_.http_port, false);
    if (fd >= 0) idle.push_back(fd);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> closed_by_server{0};
  std::thread slow_clients([&] {
    std::vector<bool> open(slow.size(), true);
    for (int line = 0; !stop; ++line) {
      for (size_t i = 0; i < slow.size(); ++i) {
        if (open[i] && !SendAll(slow[i], "X-Slow-" + std::to_string(line) + ": x\r\n")) {
          open[i] = false;
          ++closed_by_server;
        }
      }
      for (int wait = 0; wait < 30 && !stop; ++wait) std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(4s);  // past the first slow lines

  bool answered = false;
  Clock::duration took = TimeNormalRequest(&answered);
  std::printf("normal client answered in %ld ms beside 40 slow and %zu idle connections\n",
              Milliseconds(took), idle.size());
  EXPECT_TRUE(answered);
  EXPECT_LT(took, testing::Guard(20s));

  // The slow heads are cut off by the deadline for a whole request head.
  const auto end = Clock::now() + testing::Guard(40s);
  while (closed_by_server < 40 && Clock::now() < end) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(closed_by_server.load(), 40);
  stop = true;
  slow_clients.join();
  for (int fd : slow) close(fd);
  for (int fd : idle) close(fd);
}

TEST_F(ServeLoadTest, EndlessHeaderLinesKeepTheServerSmall) {
  const long before = testing::ResidentKiB(server_.child.pid);
  std::string lines;
  for (int i = 0; lines.size() < 65536; ++i) {
    lines += "X-Endless-" + std::to_string(i) + ": " + std::string(100, 'e') + "\r\n";
  }
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&, c] {
      int fd = ConnectFrom("127.0.2." + std::to_string(1 + c), server_.http_port);
      if (fd < 0) return;
      if (SendAll(fd, "GET /vxm2_pc_autopatch.txt HTTP/1.1\r\n")) {
        while (!stop && SendAll(fd, lines)) sent += static_cast<long>(lines.size());
      }
      close(fd);
    });
  }
  long peak = before;
  for (auto end = Clock::now() + 5s; Clock::now() < end;) {
    peak = std::max(peak, testing::ResidentKiB(server_.child.pid));
    std::this_thread::sleep_for(50ms);
  }
  stop = true;
  for (auto& t : clients) t.join();
  std::printf(
      "server memory %ld KiB before, at most %ld KiB while 8 clients sent %ld MiB of "
      "header lines\n",
      before, peak, sent.load() >> 20);
  EXPECT_LT(peak - before, 64 * 1024);
  bool answered = false;
  TimeNormalRequest(&answered);
  EXPECT_TRUE(answered);
}

TEST_F(ServeLoadTest, SigtermEndsItUnderLoad) {
  std::vector<int> fds;
  for (int i = 0; i < 40; ++i) {
    int fd = ConnectFrom("127.0.0." + std::to_string(10 + i), server_.http_port);
    if (fd >= 0 && SendAll(fd, "GET /big.zip HTTP/1.1\r\nX-Slow: 1\r\n")) fds.push_back(fd);
  }
  for (int i = 0; i < 500; ++i) {
    int fd = ConnectFrom("127.0.1." + std::to_string(1 + i % 20), server_.http_port, false);
    if (fd >= 0) fds.push_back(fd);
  }
  // Downloads that nobody reads, so that the server's sends are stuck.
  for (int i = 0; i < 4; ++i) {
    int fd = ConnectFrom("127.0.3." + std::to_string(1 + i), server_.http_port);
    if (fd >= 0 && SendAll(fd, "GET /big.zip HTTP/1.1\r\nHost: x\r\n\r\n")) fds.push_back(fd);
  }
  // The slow ones go on sending a line a second.
  std::atomic<bool> stop{false};
  std::thread slow_clients([&] {
    for (int line = 0; !stop; ++line) {
      for (int i = 0; i < 40 && i < static_cast<int>(fds.size()); ++i) {
        SendAll(fds[i], "X-Slow-" + std::to_string(line) + ": x\r\n");
      }
      for (int wait = 0; wait < 10 && !stop; ++wait) std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(3s);
  const auto start = Clock::now();
  kill(server_.child.pid, SIGTERM);
  int status = testing::WaitForExit(server_.child.pid, 30s);
  std::printf("ended %ld ms after SIGTERM with %zu connections open\n",
              Milliseconds(Clock::now() - start), fds.size());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_LT(Clock::now() - start, testing::Guard(10s));
  stop = true;
  slow_clients.join();
  for (int fd : fds) close(fd);
}

TEST_F(ServeLoadTest, AStandardOutputThatNobodyReadsStallsNothing) {
  stop_reading_ = true;  // the reader stops after its next line
  ASSERT_EQ(Fetch(server_.http_port, kInfoRequest, 10s).rfind("HTTP/1.1 200", 0), 0u);
  reader_.join();
  // Each request writes a line, far more than a pipe holds.
  int answered = 0;
  for (int i = 0, unanswered = 0; i < 3000 && unanswered < 10; ++i) {
    if (testing::AskUdp(server_.udp_port, "BPUSpc_autopatch", 1000).size() == 34) {
      ++answered;
    } else {
      ++unanswered;
    }
  }
  EXPECT_EQ(answered, 3000);
  std::string reply = Fetch(server_.http_port, kInfoRequest, 10s);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u);
  // It stops on SIGTERM even with its output still blocked.
  const auto start = Clock::now();
  kill(server_.child.pid, SIGTERM);
  int status = testing::WaitForExit(server_.child.pid, 30s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_LT(Clock::now() - start, testing::Guard(10s));
}

TEST_F(ServeLoadTest, VersionQueriesAreAnsweredDuringAFloodOfLargeDatagrams) {
  slow_reader_ = true;  // as an admin's terminal would, far slower than the flood
  std::atomic<bool> stop{false};
  std::atomic<long> flood{0};
  std::vector<std::thread> flooders;
  for (int f = 0; f < 2; ++f) {
    flooders.emplace_back([&, f] {
      int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in from = testing::LoopbackAddress("127.0.4." + std::to_string(1 + f), 0);
      sockaddr_in to = testing::LoopbackAddress("127.0.0.1", server_.udp_port);
      bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
      // Of many sizes, so that no gap in a receive buffer stays free for a
      // query; 10,000 a second from each sender (some 300 MB/s), far more
      // than a blocked log lets a receiver take, and little for one that
      // only drains and counts, even on a slow machine.
      const std::string big(65507, 'f');
      uint32_t size = 65507;
      const auto end = Clock::now() + 30s;
      for (auto next = Clock::now(); !stop && next < end; next += 10ms) {
        for (int i = 0; i < 100; ++i) {
          size = (size * 1103515245u + 12345u) % 65507u + 1u;
          if (sendto(fd, big.data(), size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0) {
            ++flood;
          }
        }
        std::this_thread::sleep_until(next);
      }
      close(fd);
    });
  }
  std::this_thread::sleep_for(200ms);
  // The updater asks once and waits a second; so does each query here.
  int answered = 0;
  for (int i = 0; i < 100; ++i) {
    if (testing::AskUdp(server_.udp_port, "BPUSpc_autopatch", 1000).size() == 34) ++answered;
    std::this_thread::sleep_for(20ms);
  }
  stop = true;
  for (auto& t : flooders) t.join();
  std::printf("%d of 100 queries answered among %ld large datagrams\n", answered, flood.load());
  EXPECT_GE(answered, 95);
}

}  // namespace
}  // namespace vx
