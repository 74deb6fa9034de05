/*
 * Runs FTP downloads from start to end, some against a real local server and others against
 * clients that follow a fixed script, and compares the result code, the window lines, the server's
 * commands and the local file with what is expected. The fixture prepares a folder to publish
 * from, a stall limit of one second and debug lines. In these tests 1 means the file arrived, 0
 * that it was not found, not reached or aborted, and -1 that a transfer ran but left no good file.
 * The fake clients take effect by being alive, so each is constructed before the call it should
 * serve.
 */
#include "network/ftp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "patching/checksums.h"
#include "platform/digest.h"
#include "platform/ftp_client.h"
#include "records/session_flags.h"
#include "tests/support/net_fakes.h"
#include "tests/support/net_ftp_server.h"
#include "tests/support/net_http_server.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

// The result serves both as the checksum handed to the download and as part of the expected window
// text, so its letter form must match the one the window prints.
std::string UpperChecksum(const std::string& data) { return GetDataChecksum(data, true); }

using testing::ScriptedFtp;
using testing::TestFtpServer;

// Bytes that a text-mode transfer would change.
std::string BinaryData(size_t size) {
  std::string data(size, '\0');
  // The index stays within 0 to 4, so the zero inside the literal is the third byte of the cycle
  // and the literal's own terminator is not picked. BinaryData(7) gives CR, LF, 0, 0x1a, 0xff, CR,
  // LF.
  for (size_t i = 0; i < size; ++i) data[i] = "\r\n\0\x1a\xff"[i % 5];
  return data;
}

// Compares whole strings, so the recorded commands have to be bare verbs such as "RETR", without
// their arguments.
bool Has(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The announced size is separate from the contents so that the two can disagree, for example 0
// announced for 1000000 bytes. Entries in reads set what single reads return; {1000} makes the
// first read a short one.
ScriptedFtp::Script Serving(std::string contents, uint64_t size, std::vector<int64_t> reads = {}) {
  ScriptedFtp::Script script;
  script.contents = std::move(contents);
  script.size = size;
  script.reads = std::move(reads);
  return script;
}

// With abort_meanwhile the abort flag goes up during the connection attempt, so the download
// passes its check on entry and meets the flag only afterwards.
ScriptedFtp::Script NotConnecting(std::string error, bool abort_meanwhile = false) {
  ScriptedFtp::Script script;
  script.connect = false;
  script.connect_error = std::move(error);
  script.abort_on_connect = abort_meanwhile;
  return script;
}

// An FTP client whose transfer of a file of 100000 bytes fails after
// `delivered` bytes, as one does that breaks off or stalls. Sends nothing.
class BreakingFtp : public platform::FtpClient {
 public:
  // The fake reports this text and the test looks for the same constant in the window, which shows
  // that the message gets there unchanged.
  static constexpr char kError[] =
      "Operation too slow. Less than 1024 bytes/sec transferred the last 1 seconds";
  explicit BreakingFtp(size_t delivered) : delivered_(delivered) {}
  // A repeat in passive mode would open a second session and raise this to 2.
  int sessions = 0;
  std::unique_ptr<platform::FtpSession> OpenSession(std::string_view, bool,
                                                    const platform::TransferLimits&) override {
    ++sessions;
    // Each session gets the full allowance, so a repeated attempt would break off at the same
    // point as the first.
    return std::make_unique<Session>(delivered_);
  }

 private:
  class Session : public platform::FtpSession {
   public:
    explicit Session(size_t delivered) : left_(delivered) {}
    bool Connect(std::string*) override { return true; }
    // Finds whatever name is asked for. The size must stay above the bytes delivered, or the
    // transfer would be complete rather than broken.
    platform::FtpLookup Find(std::string_view, uint64_t* size, std::string*) override {
      *size = 100000;
      return platform::FtpLookup::kFound;
    }
    bool OpenFile(std::string_view, std::string*) override { return true; }
    // With blocks of 4096 and an allowance of 8192 the reads give 4096, 4096 and then -1. An
    // allowance that is no multiple of the block size would first give a short block, which the
    // download takes for the end of the file, and the error would not be reached.
    int64_t Read(void* buffer, size_t size, std::string* error) override {
      if (left_ == 0) {
        *error = kError;
        return -1;
      }
      size_t n = std::min(size, left_);
      std::memset(buffer, 'x', n);
      left_ -= n;
      return static_cast<int64_t>(n);
    }

   private:
    size_t left_;
  };
  size_t delivered_;
  // Code under test finds its client through this slot, not through a parameter. As the last
  // member it is built last and destroyed first, so the slot refers to this object only while the
  // other members exist.
  platform::ScopedService<platform::FtpClient> installed_{platform::FtpSlot(), this};
};

class FtpTest : public testing::UpdaterTest {
 protected:
  // The base class goes first because scratch_, env_ and the game folder used below come from it.
  void SetUp() override {
    UpdaterTest::SetUp();
    MakeGameFolder();  // debug lines go to the log file of a resolvable install folder
    // Keeps the stall tests short, and is also the "1" in the expected text "the last 1 seconds".
    env_.SetEnv("VXUPDATE_STALL_SECONDS", "1");
    pub_ = scratch_ + "/pub";
    std::filesystem::create_directories(pub_ + "/pub/patches");
    g_session.DebugMode = true;
  }
  // The variable is removed here so that the short limit does not reach later tests in the same
  // process.
  void TearDown() override {
    env_.UnsetEnv("VXUPDATE_STALL_SECONDS");
    UpdaterTest::TearDown();
  }
  // The stream creates the file but no folders, so a path outside the root and pub/patches needs
  // its folder made first. The temporary closes at the end of the statement, so the data is
  // written before a download starts.
  void Publish(const std::string& relative, const std::string& data) {
    std::ofstream(pub_ + "/" + relative, std::ios::binary) << data;
  }
  std::string pub_;
};

TEST(FtpAddressTest, HostFolderAndRemotePath) {
  // A port stays part of the host. A trailing slash of the folder is kept and the joining slash
  // still added, so "/pub/" and "a.zip" give "/pub//a.zip". In the last row nothing from the
  // backslash on appears in host or path.
  struct Case {
    const char* server;
    const char* host;
    const char* path;
  } cases[] = {
      {"ftp://host/pub/patches", "host", "/pub/patches/a.zip"},
      {"ftp://host", "host", "/a.zip"},
      {"ftp://host/pub/", "host", "/pub//a.zip"},
      {"ftp://127.0.0.1:2121/pub", "127.0.0.1:2121", "/pub/a.zip"},
      {"host\\x", "host", "/a.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    FtpServerAddress address = SplitFtpServerAddress(c.server);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(FtpRemotePath(address, "a.zip"), c.path);
  }
}

TEST_F(FtpTest, RealServerInActiveAndPassiveModeTransfersInBinary) {
  const std::string data = BinaryData(100000);
  Publish("pub/patches/a.zip", data);
  for (bool passive : {false, true}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    // A new server for each mode, so commands() holds one mode's commands and the checks for
    // absent ones mean something.
    TestFtpServer server(pub_);
    ASSERT_TRUE(server.started()) << server.failure;
    const std::string site = "ftp://" + server.host() + "/pub/patches";
    EXPECT_EQ(FtpDownloadFile(site, "a.zip", "a.zip", UpperChecksum(data), passive), 1);
    EXPECT_EQ(Read("a.zip"), data);
    auto commands = server.commands();
    EXPECT_TRUE(Has(commands, "USER"));
    EXPECT_TRUE(Has(commands, "SIZE"));
    EXPECT_TRUE(Has(commands, "RETR"));
    // Either the extended or the classic command will do. Comparing with the mode also demands
    // that the commands of the other mode are absent.
    EXPECT_EQ(Has(commands, "EPSV") || Has(commands, "PASV"), passive);
    EXPECT_EQ(Has(commands, "EPRT") || Has(commands, "PORT"), !passive);
    EXPECT_TRUE(window_.HasLine("Established connection to FTP Server: " + server.host(), kYellow));
  }
  // The window collects the lines of both passes, so from here on a line counts if either pass
  // wrote it.
  EXPECT_TRUE(window_.HasLine("FTP download attempt", kYellow));
  EXPECT_TRUE(window_.HasLine("Locate patch file a.zip", kYellow));
  EXPECT_TRUE(window_.HasLine("Found patch file: a.zip", kYellow));
  // 100000 / 1024 is 97.7, shown rounded as 98.
  EXPECT_TRUE(window_.HasLine("Downloading a.zip 98 KB", kWhite));
  EXPECT_TRUE(window_.HasLine("Done downloading.", kWhite));
  EXPECT_TRUE(window_.HasLine("Checksum passed: " + UpperChecksum(data), kYellow));
  EXPECT_EQ(window_.title, "VXUpdate - 100% downloaded");
}

TEST_F(FtpTest, PassiveModeIgnoresTheAddressInTheServersReply) {
  const std::string data = BinaryData(5000);
  Publish("b.zip", data);
  // The reply names 127.0.0.2, where nothing listens.
  TestFtpServer server(pub_, "127.0.0.2");
  ASSERT_TRUE(server.started()) << server.failure;
  EXPECT_EQ(FtpDownloadFile("ftp://" + server.host(), "b.zip", "b.zip", "", true), 1);
  // A reply to EPSV carries only a port and no address, so the test says something only if PASV
  // was used.
  EXPECT_TRUE(Has(server.commands(), "PASV"));
  EXPECT_EQ(Read("b.zip"), data);
}

TEST_F(FtpTest, RealServerFailures) {
  TestFtpServer server(pub_);
  ASSERT_TRUE(server.started()) << server.failure;
  Publish("pub/patches/a.zip", BinaryData(3000));
  // A file or folder that is not there gives 0; a file that arrives with the wrong checksum gives
  // -1. The 32 f's have the form of a checksum but do not match the 3000 bytes.
  struct Case {
    std::string folder, remote, md5;
    int result;
    std::string red_line;
  } cases[] = {
      {"/pub/patches", "missing.zip", "", 0, "Can not find patch file: missing.zip"},
      {"/no/such/folder", "a.zip", "", 0, "Can not find patch file: a.zip"},
      {"/pub/patches", "a.zip", std::string(32, 'f'), -1,
       "The patch file failed to download correctly."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.remote);
    // Without a stale copy the check below could not tell a deleted file from one that was never
    // created.
    Put("local.zip", "stale");
    EXPECT_EQ(
        FtpDownloadFile("ftp://" + server.host() + c.folder, c.remote, "local.zip", c.md5, true),
        c.result);
    EXPECT_TRUE(window_.HasLine(c.red_line, kRed));
    EXPECT_FALSE(Exists("local.zip"));
  }
  // The line names the checksum computed from the data received, not the one asked for.
  EXPECT_TRUE(window_.HasLine("Checksum failed: " + UpperChecksum(BinaryData(3000)), kRed));
}

// A server that trickles the file (100 bytes a second here, where the file
// would take 17 minutes) fails at the end of the rate window (1 s here).
TEST_F(FtpTest, ATricklingServerFailsAtTheEndOfTheRateWindow) {
  // Some bytes keep coming, so a limit on silence alone would not end this transfer; it is the
  // rate below 1024 bytes a second that does.
  TestFtpServer server(pub_, "", /*send_limit=*/100);
  ASSERT_TRUE(server.started()) << server.failure;
  Publish("pub/patches/a.zip", BinaryData(100000));
  EXPECT_EQ(
      FtpDownloadFile("ftp://" + server.host() + "/pub/patches", "a.zip", "local.zip", "", true),
      -1);
  EXPECT_TRUE(window_.HasLine(
      "Operation too slow. Less than 1024 bytes/sec transferred the last 1 seconds", kRed))
      << ::testing::PrintToString(window_.texts());
  EXPECT_FALSE(Exists("local.zip"));
}

TEST_F(FtpTest, AFailedActiveAttemptIsRepeatedOnceInPassiveMode) {
  int port = testing::UnusedTcpPort();
  const std::string site = "ftp://127.0.0.1:" + std::to_string(port) + "/pub";
  EXPECT_EQ(DownloadFromServer(site, "a.zip", "a.zip", ""), 0);
  auto texts = window_.texts();
  // A text that is missing gets the index texts.size(). The first comparison below would then pass
  // without the "Reattempting" line, so the second one demands that this line is there.
  auto at = [&](const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) - texts.begin();
  };
  const std::string refused = "Failed to connect to 127.0.0.1 port " + std::to_string(port);
  // Compares only the start of each line, since the message may go on after the port. One error
  // for each of the two attempts is expected.
  auto errors = std::count_if(texts.begin(), texts.end(),
                              [&](const std::string& text) { return text.rfind(refused, 0) == 0; });
  EXPECT_EQ(errors, 2);
  EXPECT_LT(at("FtpDownloadFile finished"), at("Reattempting FTP download using passive FTP mode"));
  EXPECT_LT(at("Reattempting FTP download using passive FTP mode"),
            static_cast<long>(texts.size()));

  // The two attempts, as the client saw them.
  ScriptedFtp ftp;
  ftp.scripts = {NotConnecting("refused")};
  EXPECT_EQ(DownloadFromServer("ftp://127.0.0.1:2121/pub", "a.zip", "a.zip", ""), 0);
  ASSERT_EQ(ftp.sessions.size(), 2u);
  EXPECT_FALSE(ftp.sessions[0].passive);
  EXPECT_TRUE(ftp.sessions[1].passive);
  EXPECT_EQ(ftp.sessions[1].host, "127.0.0.1:2121");
}

TEST_F(FtpTest, AnUnverifiedOrAbortedAttemptIsNotRepeated) {
  ScriptedFtp ftp;
  // The transfer itself succeeds and only the checksum is wrong, which gives -1. A result of 0
  // without an abort is what leads to the passive attempt.
  ftp.scripts = {Serving(std::string(100, 'x'), 100)};
  EXPECT_EQ(DownloadFromServer("ftp://h", "a.zip", "a.zip", std::string(32, '0')), -1);
  EXPECT_EQ(ftp.sessions.size(), 1u);

  // A connection that fails because the user cancelled meanwhile is an
  // abort: no error line, no passive attempt.
  ScriptedFtp cancelled;
  // The earlier fake is still alive here; the newer one gets the call, as its own session count
  // shows.
  cancelled.scripts = {NotConnecting("The transfer was cancelled.", /*abort_meanwhile=*/true)};
  EXPECT_EQ(DownloadFromServer("ftp://h", "a.zip", "a.zip", ""), 0);
  EXPECT_EQ(cancelled.sessions.size(), 1u);
  EXPECT_FALSE(window_.HasLine("The transfer was cancelled.", kRed));
}

TEST_F(FtpTest, AFileThatBreaksOffIsNotVerifiedAndNotRepeatedInPassiveMode) {
  BreakingFtp ftp(8192);
  Put("a.zip", "stale copy");
  // The connection worked and the transfer had begun, so the result is -1 and not 0, and the
  // passive attempt is left out.
  EXPECT_EQ(DownloadFromServer("ftp://h/pub", "a.zip", "a.zip", ""), -1);
  EXPECT_EQ(ftp.sessions, 1);
  auto texts = window_.texts();
  auto reason = std::find(texts.begin(), texts.end(), BreakingFtp::kError);
  ASSERT_NE(reason, texts.end());
  // The reason must not be the last line, or the next check would read past the end.
  ASSERT_NE(reason + 1, texts.end());
  EXPECT_EQ(*(reason + 1), "The patch file failed to download correctly.");
  EXPECT_TRUE(window_.HasLine(BreakingFtp::kError, kRed));
  EXPECT_FALSE(window_.HasLine("Done downloading.", kWhite));
  EXPECT_FALSE(Exists("a.zip"));
}

TEST_F(FtpTest, ReadsEndWithTheFirstShortBlock) {
  struct Case {
    std::string contents;
    std::vector<int64_t> reads;
    int expected_reads;
    size_t kept;
  } cases[] = {
      {std::string(4096, 'a'), {}, 2, 4096},      // 4096, then 0
      {std::string(5000, 'b'), {1000}, 1, 1000},  // 1000: the end
      {std::string(10000, 'c'), {}, 3, 10000},    // 4096, 4096, 1808
  };
  // The client is made anew for each row, so its session and read counts start from zero.
  for (const auto& c : cases) {
    ScriptedFtp ftp;
    ftp.scripts = {Serving(c.contents, c.contents.size(), c.reads)};
    EXPECT_EQ(FtpDownloadFile("ftp://h", "a.zip", "a.zip", "", false), 1);
    ASSERT_EQ(ftp.sessions.size(), 1u);
    EXPECT_EQ(ftp.sessions[0].reads, c.expected_reads);
    EXPECT_EQ(Read("a.zip").size(), c.kept);
  }
  EXPECT_TRUE(window_.HasLine("Skipping checksum.", kYellow));
}

TEST_F(FtpTest, ASizeOfZeroCountsAgainstTwoMillionBytes) {
  ScriptedFtp ftp;
  // 1000000 of an assumed 2000000 bytes is the 50% in the title, although the whole file has
  // arrived. 2000000 / 1024 / 1000 is 1.95, shown as 2.0 MB.
  ftp.scripts = {Serving(std::string(1000000, 'z'), 0)};
  EXPECT_EQ(FtpDownloadFile("ftp://h/pub", "a.zip", "a.zip", "", true), 1);
  EXPECT_EQ(ftp.sessions[0].found, "/pub/a.zip");
  EXPECT_EQ(ftp.sessions[0].opened, "/pub/a.zip");
  EXPECT_TRUE(window_.HasLine("Downloading a.zip 2.0 MB", kWhite));
  EXPECT_EQ(window_.title, "VXUpdate - 50% downloaded");
}

TEST_F(FtpTest, AbortOnEntryTouchesNothing) {
  ScriptedFtp ftp;
  Put("a.zip", "old");
  g_session.AbortRequested = true;
  EXPECT_EQ(FtpDownloadFile("ftp://h", "a.zip", "a.zip", "", false), 0);
  // Not even a debug line appears, though debug mode is on, and the old local file stays, whereas
  // a failed download deletes it.
  EXPECT_TRUE(window_.lines().empty());
  EXPECT_EQ(Read("a.zip"), "old");
  EXPECT_TRUE(ftp.sessions.empty());
}

class SpaceFiles : public testing::FaultFileSystem {
 public:
  // 300 MiB is 314572800 bytes: enough for the 100000000 announced below, but not for the larger
  // amount the update asks for.
  bool FreeDiskSpace(uint64_t* bytes) override {
    *bytes = 300ull << 20;
    return true;
  }
};

TEST_F(FtpTest, TooLittleDiskSpaceEndsTheTransferAtOnce) {
  SpaceFiles space;
  ScriptedFtp ftp;
  // The announced size decides, not the 10000 bytes of contents. The 390.6 MB in the message is
  // four times that size: 400000000 / 1024 / 1000.
  ftp.scripts = {Serving(std::string(10000, 'x'), 100000000)};
  EXPECT_EQ(FtpDownloadFile("ftp://h", "big.zip", "big.zip", "", false), 0);
  EXPECT_TRUE(window_.HasLine(
      "Insufficient disk space available to update the game.\r\nYou need approximately 390.6 MB "
      "of disk space available to update.",
      kRed));
  EXPECT_TRUE(window_.HasLine("Download aborted.", kRed));
  // The check comes between finding the size and the first read, so no data is fetched and no
  // local file is left.
  EXPECT_EQ(ftp.sessions[0].reads, 0);
  EXPECT_FALSE(Exists("big.zip"));
  EXPECT_TRUE(g_session.AbortRequested);
}

TEST_F(FtpTest, ASilentServerFailsByTheStallLimit) {
  // An FTP server speaks first. This one accepts the connection and says nothing, so the client
  // waits for a greeting until the stall limit ends the attempt.
  testing::RawHttpServer silent("", /*hold_open=*/true);
  EXPECT_EQ(FtpDownloadFile("ftp://" + silent.host(), "a.zip", "a.zip", "", true), 0);
  auto lines = window_.lines();
  ASSERT_FALSE(lines.empty());
  // Only the colour of the last line is checked, so the wording of the client's message is left
  // open.
  EXPECT_EQ(lines.back().colour, kRed);
  EXPECT_FALSE(Exists("a.zip"));
}

TEST_F(FtpTest, SitesWithoutAKnownPrefixGoOverHttp) {
  std::filesystem::create_directories(scratch_ + "/www/p");
  std::ofstream(scratch_ + "/www/p/a.zip") << "over http";
  testing::TestHttpServer http(scratch_ + "/www");
  EXPECT_EQ(DownloadFromServer(http.host() + "/p", "a.zip", "a.zip", ""), 1);
  EXPECT_EQ(Read("a.zip"), "over http");
  EXPECT_TRUE(window_.HasLine("HTTP download attempt", kYellow));
}

}  // namespace
}  // namespace vx
