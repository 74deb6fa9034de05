// The FTP client on WinINet against pyftpdlib on the Linux side, in both
// modes, and against servers that stall or never answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/ftp_client.h"
#include "tests/support/time_scale.h"
#include "tests/windows/loopback_servers.h"

namespace vx::platform {
namespace {

using Clock = std::chrono::steady_clock;
using vx::testing::Guard;
using vx::testing::LoopbackServer;

// Drives FTP sessions through one order of calls: open a session, connect, look a path up with
// Find, open it, then read it block by block. The fixture fetches the ordinary server's address
// before each test, while the tests for failing servers also use other hosts. Downloads are
// compared with a body computed here, so no reference file is needed. Stalls and cancels are
// judged by both the result and the elapsed time.
constexpr uint64_t kPatternSize = 3 * 1024 * 1024;

// The period of 251 doesn't divide the block size: 4096 % 251 is 80, so a lost, repeated or
// swapped block shifts the bytes and the comparison fails. The values include 10 and 13, which a
// text-mode transfer could alter.
std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i % 251);
  return data;
}

// Reads an opened file to its end in blocks of 4096 bytes; false on a failed read.
bool ReadAll(FtpSession& session, std::string* body, std::string* error) {
  char block[4096];
  for (;;) {
    int64_t n = session.Read(block, sizeof block, error);
    if (n < 0) return false;
    body->append(block, static_cast<size_t>(n));
    // A short block, even an empty one, counts as the end. The 3 MiB pattern is exactly 768 full
    // blocks, so it takes a 769th read, returning 0, to finish.
    if (n < static_cast<int64_t>(sizeof block)) return true;
  }
}

class WinNetFtp : public ::testing::Test {
 protected:
  void SetUp() override {
    ftp_ = LoopbackServer("ftp");
    ASSERT_FALSE(ftp_.empty()) << "the loopback servers are not up";
  }
  std::string ftp_;
};

TEST_F(WinNetFtp, BothModesFindAndFetchAFileWholeInBinary) {
  for (bool passive : {false, true}) {
    for (const char* path : {"/pub/pattern.bin", "/pattern.bin"}) {
      SCOPED_TRACE(std::string(passive ? "passive " : "active ") + path);
      auto session = Ftp().OpenSession(ftp_, passive, {});
      std::string error;
      ASSERT_TRUE(session->Connect(&error)) << error;
      uint64_t size = 0;
      ASSERT_EQ(session->Find(path, &size, &error), FtpLookup::kFound) << error;
      EXPECT_EQ(size, kPatternSize);
      ASSERT_TRUE(session->OpenFile(path, &error)) << error;
      std::string body;
      EXPECT_TRUE(ReadAll(*session, &body, &error)) << error;
      // Compared inside EXPECT_TRUE so that a failure prints the size, not two bodies of 3 MiB.
      EXPECT_TRUE(body == Pattern(kPatternSize)) << "a body of " << body.size() << " bytes";
    }
  }
}

TEST_F(WinNetFtp, MissingFilesAndBadPathsAreToldApart) {
  auto session = Ftp().OpenSession(ftp_, true, {});
  std::string error;
  ASSERT_TRUE(session->Connect(&error)) << error;
  uint64_t size = 0;
  EXPECT_EQ(session->Find("/pub/missing.zip", &size, &error), FtpLookup::kNotFound) << error;
  EXPECT_EQ(session->Find("/nowhere/missing.zip", &size, &error), FtpLookup::kNotFound) << error;
  // A line end would end the command and begin another.
  error.clear();
  EXPECT_EQ(session->Find("/pattern.bin\r\nDELE pattern.bin", &size, &error), FtpLookup::kFailed);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(session->OpenFile("/pattern.bin\r\nDELE pattern.bin", &error));
  // The session is still good for the file itself.
  EXPECT_EQ(session->Find("/pattern.bin", &size, &error), FtpLookup::kFound) << error;
}

TEST_F(WinNetFtp, RefusedBadAndSilentServersFailTheConnection) {
  TransferLimits limits;
  limits.stall_seconds = 1;
  // The second port isn't plain decimal. OpenSession must still return a session for it, since the
  // failure is expected from Connect.
  for (const std::string& host :
       {std::string("127.0.0.1:1"), std::string("127.0.0.1:0x15"), LoopbackServer("silent")}) {
    SCOPED_TRACE(host);
    const auto start = Clock::now();
    auto session = Ftp().OpenSession(host, true, limits);
    std::string error;
    EXPECT_FALSE(session->Connect(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_LE(error.size(), kMaxTransferErrorChars);
    EXPECT_LT(Clock::now() - start, Guard(std::chrono::seconds(30)));
  }
}

TEST_F(WinNetFtp, AFileThatStopsFailsWithinTheStallLimitAndACancelEndsIt) {
  const std::string stalling = LoopbackServer("ftp_stall");
  for (bool cancel_it : {false, true}) {
    SCOPED_TRACE(cancel_it ? "cancelled" : "stalled");
    TransferLimits limits;
    std::atomic<bool> cancel{false};
    // With 60 s the time-out can't end the read first, so a quick return is the cancel's doing.
    limits.stall_seconds = cancel_it ? 60 : 1;
    // The session gets a pointer to the flag, which is declared before it and so outlives it.
    limits.cancel = &cancel;
    auto session = Ftp().OpenSession(stalling, true, limits);
    std::string error;
    ASSERT_TRUE(session->Connect(&error)) << error;
    uint64_t size = 0;
    ASSERT_EQ(session->Find("/pattern.bin", &size, &error), FtpLookup::kFound) << error;
    ASSERT_TRUE(session->OpenFile("/pattern.bin", &error)) << error;
    // Started only once the file is open, so the cancel can't hit an earlier step. It also follows
    // the last ASSERT: returning with an unjoined thread would terminate the program.
    std::thread canceller([&] {
      if (!cancel_it) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancel = true;
    });
    const auto start = Clock::now();
    char block[4096];
    const int64_t n = session->Read(block, sizeof block, &error);
    canceller.join();
    if (cancel_it) {
      // ReadAll would take this 0 for a complete file; only the flag tells the two apart.
      EXPECT_EQ(n, 0);  // a cancelled read reports the end
    } else {
      EXPECT_EQ(n, -1);
      EXPECT_FALSE(error.empty());
    }
    EXPECT_LT(Clock::now() - start, Guard(std::chrono::seconds(20)));
  }
}

}  // namespace
}  // namespace vx::platform
