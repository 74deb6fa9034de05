// The HTTP client on WinINet against loopback servers of the Linux side: the
// patch server (vxpublish serve) and one that misbehaves on request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/http_client.h"
#include "tests/support/time_scale.h"
#include "tests/windows/loopback_servers.h"

namespace vx::platform {
namespace {

using Clock = std::chrono::steady_clock;
using vx::testing::Guard;
using vx::testing::LoopbackServer;

constexpr char kAgent[] = "VXM2 Autopatch Session";

std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i % 251);
  return data;
}

struct Fetched {
  bool opened = false;
  bool sent = false;
  std::string error;  // of the step that failed
  uint32_t status = 0;
  bool has_length = false;
  uint64_t length = 0;
  std::string body;
  bool read_failed = false;
  Clock::duration took{};
};

// One GET, read to its end in blocks of 4096 bytes as the updater reads.
Fetched Fetch(const std::string& host, const std::string& path, TransferLimits limits = {},
              const std::string& headers = "") {
  Fetched f;
  const auto start = Clock::now();
  auto request = Http().OpenRequest(kAgent, host, path, limits, &f.error);
  f.opened = request != nullptr;
  if (!request) return f;
  if (!headers.empty()) {
    EXPECT_TRUE(request->AddHeaders(headers));
  }
  f.sent = request->Send(&f.error);
  if (f.sent) {
    request->QueryStatus(&f.status);
    f.has_length = request->QueryContentLength(&f.length);
    char block[4096];
    for (;;) {
      int64_t n = request->Read(block, sizeof block, &f.error);
      if (n < 0) {
        f.read_failed = true;
        break;
      }
      if (n == 0) break;
      f.body.append(block, static_cast<size_t>(n));
      if (n < static_cast<int64_t>(sizeof block)) {
        // A short block is the last one: the next read gives the end.
        EXPECT_EQ(request->Read(block, sizeof block, &f.error), 0);
        break;
      }
    }
  }
  f.took = Clock::now() - start;
  return f;
}

class WinNetHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    publish_ = LoopbackServer("publish");
    http_ = LoopbackServer("http");
    ASSERT_FALSE(publish_.empty()) << "the loopback servers are not up";
  }
  std::string publish_, http_;
};

TEST_F(WinNetHttp, ThePatchServersFileArrivesWholeInBinary) {
  Fetched f = Fetch(publish_, "/pattern.bin");
  ASSERT_TRUE(f.sent) << f.error;
  EXPECT_EQ(f.status, 200u);
  ASSERT_TRUE(f.has_length);
  EXPECT_EQ(f.length, 3u * 1024 * 1024);
  EXPECT_FALSE(f.read_failed) << f.error;
  EXPECT_TRUE(f.body == Pattern(3 * 1024 * 1024)) << "a body of " << f.body.size() << " bytes";

  Fetched missing = Fetch(publish_, "/missing.txt");
  ASSERT_TRUE(missing.sent) << missing.error;
  EXPECT_EQ(missing.status, 404u);
}

TEST_F(WinNetHttp, RequestsCarryTheUpdatersHeadersAndNoCacheIsAsked) {
  Fetched f = Fetch(http_, "/headers", {}, "Accept: *.*/*\r\nUser-Agent: VXM2 autopatcher\r\n");
  ASSERT_TRUE(f.sent) << f.error;
  // Each line once: the updater's lines replace the client's own.
  for (const char* line :
       {"Accept: *.*/*\r\n", "User-Agent: VXM2 autopatcher\r\n", "Pragma: no-cache\r\n"}) {
    size_t at = f.body.find(line);
    EXPECT_NE(at, std::string::npos) << line << " in:\n" << f.body;
    EXPECT_EQ(f.body.find(line, at + 1), std::string::npos) << line << " twice in:\n" << f.body;
  }
  EXPECT_NE(f.body.find("Cache-Control: no-cache, no-store\r\n"), std::string::npos) << f.body;
  EXPECT_EQ(f.body.find("VXM2 Autopatch Session"), std::string::npos) << f.body;
  EXPECT_NE(f.body.find("Host: " + http_ + "\r\n"), std::string::npos) << f.body;

  auto request = Http().OpenRequest(kAgent, http_, "/headers", {}, &f.error);
  ASSERT_TRUE(request);
  EXPECT_FALSE(request->AddHeaders("no colon here\r\n"));
}

TEST_F(WinNetHttp, RepliesOfEveryShape) {
  struct Case {
    std::string path;
    uint32_t status;
    std::string body;  // expected whole
    bool has_length;
  } cases[] = {
      {"/status/503", 503, "status page", true},          {"/status/404", 404, "status page", true},
      {"/redirect/bytes/5000", 200, Pattern(5000), true},  // the target's reply
      {"/chunked/5000", 200, Pattern(5000), false},       {"/bytes/0", 200, "", true},
      {"/bytes/4096", 200, Pattern(4096), true},  // ends exactly at a block
      {"/status/302", 302, "status page", true},  // a redirect without a target is a status
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Fetched f = Fetch(http_, c.path);
    ASSERT_TRUE(f.sent) << f.error;
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.has_length, c.has_length);
    EXPECT_FALSE(f.read_failed) << f.error;
    EXPECT_TRUE(f.body == c.body) << "a body of " << f.body.size() << " bytes";
  }
}

TEST_F(WinNetHttp, PathsGoOutEncodedAndWhole) {
  struct Case {
    std::string path, request_line;
  } cases[] = {
      // The double slash of a folder "/" stays as it is.
      {"//headers", "GET //headers HTTP/1.1\r\n"},
      {"/headers?a=1%20b", "GET /headers?a=1%20b HTTP/1.1\r\n"},
      // Nothing in a path can end the request line or begin a header.
      {"/headers x\r\nX-Injected: yes", "GET /headers%20x%0D%0AX-Injected:%20yes HTTP/1.1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Fetched f = Fetch(http_, c.path);
    ASSERT_TRUE(f.sent) << f.error;
    EXPECT_EQ(f.body.substr(0, f.body.find('\n') + 1), c.request_line);
    EXPECT_EQ(f.body.find("\r\nX-Injected"), std::string::npos) << f.body;
  }
}

TEST_F(WinNetHttp, BadHostsAndRefusedPortsFailWithWinInetsMessage) {
  for (const char* host : {"127.0.0.1:99999", "127.0.0.1:", "a b", "evil.example/x", ""}) {
    SCOPED_TRACE(host);
    Fetched f = Fetch(host, "/a.txt");
    EXPECT_FALSE(f.opened);
    EXPECT_FALSE(f.error.empty());
  }
  // The port of the silent server's listener, closed: a port nobody holds.
  Fetched refused = Fetch("127.0.0.1:1", "/a.txt");
  ASSERT_TRUE(refused.opened);
  EXPECT_FALSE(refused.sent);
  EXPECT_FALSE(refused.error.empty());
  EXPECT_LE(refused.error.size(), kMaxTransferErrorChars);
}

TEST_F(WinNetHttp, ShortStalledAndSilentRepliesFailWithinTheStallLimit) {
  TransferLimits limits;
  limits.stall_seconds = 1;
  struct Case {
    std::string host, path;
    bool sent;  // the failure is the body's, not the request's
  } cases[] = {
      {http_, "/short/100000", true},  // half the announced length, then the end
      {http_, "/stall/100000", true},  // 10 bytes, then silence
      {http_, "/silent", false},       // the request is never answered
      {LoopbackServer("silent"), "/a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Fetched f = Fetch(c.host, c.path, limits);
    EXPECT_EQ(f.sent, c.sent) << f.error;
    if (c.sent) {
      EXPECT_TRUE(f.read_failed);
    }
    EXPECT_FALSE(f.error.empty());
    EXPECT_LE(f.error.size(), kMaxTransferErrorChars);
    EXPECT_LT(f.took, Guard(std::chrono::seconds(30)));
    if (c.path != "/short/100000") {
      EXPECT_GE(f.took, std::chrono::seconds(1));  // never before the limit
    }
  }
  // A stall is WinINet's time-out; a short body its broken connection.
  EXPECT_NE(Fetch(http_, "/stall/100000", limits).error,
            Fetch(http_, "/short/100000", limits).error);
}

TEST_F(WinNetHttp, ACancelEndsTheWaitsAtOnce) {
  TransferLimits limits;  // 60 s: only the cancel can end these waits soon
  std::atomic<bool> cancel{false};
  limits.cancel = &cancel;
  std::string error;

  // A read that waits reports the end of the data.
  auto request = Http().OpenRequest(kAgent, http_, "/stall/100000", limits, &error);
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->Send(&error)) << error;
  char block[4096];
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  const auto start = Clock::now();
  EXPECT_EQ(request->Read(block, sizeof block, &error), 0);
  EXPECT_LT(Clock::now() - start, Guard(std::chrono::seconds(20)));
  canceller.join();

  // Any other step fails.
  auto unsent = Http().OpenRequest(kAgent, publish_, "/pattern.bin", limits, &error);
  ASSERT_TRUE(unsent);
  EXPECT_FALSE(unsent->Send(&error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vx::platform
