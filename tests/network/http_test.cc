/*
 * Runs HTTP text fetches and file downloads against small local servers and checks results, window
 * lines, progress and the files left behind. A text fetch returns an error text, empty on success,
 * and fills its output only when it succeeds. A file download returns 1 for a file that arrived, 0
 * when it was not offered or was aborted, and -1 when it could not be fetched whole, verified or
 * written. The main server builds many replies from the path, such as /status/503 or
 * /stall/100000, while RawHttpServer sends fixed bytes for replies no proper server would give.
 * Window lines add up over a test, so checks that a line is absent depend on the order of steps.
 */
#include "network/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "patching/checksums.h"
#include "platform/digest.h"
#include "platform/registry.h"
#include "records/installation_context.h"
#include "records/session_flags.h"
#include "tests/support/net_fakes.h"
#include "tests/support/net_http_server.h"
#include "tests/support/time_scale.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

std::string UpperChecksum(const std::string& data) { return GetDataChecksum(data, true); }

using testing::RawHttpServer;
using testing::TestHttpServer;

std::string Pattern(size_t size) {
  std::string data(size, '\0');
  // The letters step by 7, so Pattern(3) is "aho". The i / 4096 term makes each block of 4096
  // start 21 letters after the one before (28672 % 26 is 20, plus 1), and the same block comes
  // back only after 26 blocks, so a lost or swapped neighbour shows in a comparison.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return data;
}

class HttpTest : public testing::UpdaterTest {
 protected:
  // The base class goes first because scratch_ and env_ come from it, and the served folder is
  // made before the server that is given its path.
  void SetUp() override {
    UpdaterTest::SetUp();
    // Debug lines go to the log file of a resolvable install folder.
    MakeGameFolder();
    env_.SetEnv("VXUPDATE_STALL_SECONDS", "1");
    www_ = scratch_ + "/www";
    std::filesystem::create_directories(www_ + "/p");
    server_ = std::make_unique<TestHttpServer>(www_);
    g_session.DebugMode = true;
  }
  // The server serves from a folder below scratch_, so it is stopped before the base class cleans
  // up.
  void TearDown() override {
    server_.reset();
    env_.UnsetEnv("VXUPDATE_STALL_SECONDS");
    UpdaterTest::TearDown();
  }
  void Serve(const std::string& relative, const std::string& contents) {
    std::ofstream(www_ + "/" + relative, std::ios::binary) << contents;
  }
  std::string Site(const std::string& folder = "/p") {
    return "http://" + server_->host() + folder;
  }
  // Picks the positions of the current-file bar out of the recorded paints in the order they were
  // drawn. Paints of other bars are left out, so a test can compare the whole sequence.
  std::vector<int32_t> CurrentBarPositions() const {
    std::vector<int32_t> positions;
    for (const auto& [bar, numbers] : window_.paints()) {
      if (bar == ProgressBar::kCurrent) positions.push_back(numbers.position);
    }
    return positions;
  }

  std::string www_;
  std::unique_ptr<TestHttpServer> server_;
};

TEST(SplitServerAddressTest, HostFolderAndTheSlashRules) {
  // In each row the folder begins and ends with a slash, so a file name can be appended as it is.
  // "/patches/" gets no second slash at its end, but a lone "/" after the host becomes "//".
  struct Case {
    const char* server;
    const char* host;
    const char* folder;
  } cases[] = {
      {"host/patches", "host", "/patches/"},
      {"host", "host", "/"},
      {"http://host/patches", "host", "/patches/"},
      {"http://host", "host", "/"},
      {"host/", "host", "//"},
      {"host/patches/", "host", "/patches/"},
      {"127.0.0.1:18080/p", "127.0.0.1:18080", "/p/"},
      {"", "", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    ServerAddress address = SplitServerAddress(c.server);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.folder, c.folder);
  }
}

TEST_F(HttpTest, TextFetchSendsTheRequestOfTheSettingsTableAndEndsTheTextWithALineEnd) {
  Serve("p/a.txt", "Version=1.2\r\n");
  std::string contents;
  EXPECT_EQ(HttpGetFileContents(Site(), "a.txt", &contents), "");
  // The text's own line end stays and one "\n" is added, whether or not the text already had one.
  EXPECT_EQ(contents, "Version=1.2\r\n\n");

  auto requests = server_->requests();
  // The list must hold exactly one request before its first element is read.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/p/a.txt");
  EXPECT_EQ(requests[0].Header("Accept"), "*.*/*");
  EXPECT_EQ(requests[0].Header("User-Agent"), "VXM2 autopatcher");
  EXPECT_NE(requests[0].Header("Cache-Control").find("no-cache"), std::string::npos);
  EXPECT_NE(requests[0].Header("Cache-Control").find("no-store"), std::string::npos);
  EXPECT_EQ(requests[0].Header("Pragma"), "no-cache");

  EXPECT_TRUE(window_.HasLine("Connecting..." + server_->host(), kWhite));
  EXPECT_TRUE(window_.HasLine("Reading file: /p/a.txt", kYellow));
  EXPECT_TRUE(window_.HasLine("Downloading a.txt", kWhite));
  // The 13 bytes fit into one block, so the bar is painted once, straight at 100.
  EXPECT_EQ(CurrentBarPositions(), std::vector<int32_t>{100});
}

TEST_F(HttpTest, TextFetchFailuresGiveTheirErrorTextAndLeaveTheContents) {
  // A missing file is named with its full path on the server; for other statuses the error is the
  // bare number.
  struct Case {
    std::string folder, name, error;
  } cases[] = {
      {"/p/", "missing.txt", "Can not find patch file: /p/missing.txt"},
      {"/status", "503", "503"},
      {"/status", "302", "302"},  // a redirect without a target is a status like any other
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A preset value shows that a failed fetch leaves the output alone and does not clear it.
    std::string contents = "kept";
    EXPECT_EQ(HttpGetFileContents(Site(c.folder), c.name, &contents), c.error);
    EXPECT_EQ(contents, "kept");
  }
}

TEST_F(HttpTest, TextFetchBodiesOfEveryShape) {
  // Exactly one block of 4096 bytes, so that "tail" starts the second block. The zero at index 10
  // cuts the first block down to 10 characters, and the second is appended after them.
  std::string zero_in_first_block(4096, 'x');
  zero_in_first_block[10] = '\0';
  Serve("p/empty.txt", "");
  Serve("p/zero.txt", std::string("ab\0cd", 5));
  Serve("p/two_blocks.txt", zero_in_first_block + "tail");
  Serve("p/target.txt", "moved here");
  // The redirect row is followed to p/target.txt and returns that file's text. The chunked row
  // sends 3000 letters without announcing a length.
  struct Case {
    std::string server, name, contents;
  } cases[] = {
      {Site(), "empty.txt", "\n"},
      // A block keeps its bytes up to its first zero byte; the next block goes on.
      {Site(), "zero.txt", "ab\n"},
      {Site(), "two_blocks.txt", std::string(10, 'x') + "tail\n"},
      {Site("/redirect/p"), "target.txt", "moved here\n"},
      {"http://" + server_->host() + "/chunked", "3000", std::string(3000, 'c') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string contents;
    EXPECT_EQ(HttpGetFileContents(c.server, c.name, &contents), "");
    EXPECT_EQ(contents, c.contents);
  }
}

TEST_F(HttpTest, WithoutContentLengthTextPercentagesRunPast100) {
  std::string contents;
  ASSERT_EQ(HttpGetFileContents("http://" + server_->host() + "/chunked", "5000", &contents), "");
  // 5000 bytes against the 2000 expected: 204% after the first block, 250% at the end.
  EXPECT_EQ(CurrentBarPositions(), (std::vector<int32_t>{204, 250}));
}

TEST_F(HttpTest, AbortOnEntryFetchesNothing) {
  g_session.AbortRequested = true;
  std::string contents;
  EXPECT_EQ(HttpGetFileContents(Site(), "a.txt", &contents), "Download aborted.");
  // Unlike an FTP download aborted on entry, both HTTP calls leave a debug line.
  EXPECT_TRUE(window_.HasLine("HttpGetFileContents user abort detected.", kYellow));
  Put("keep.zip", "old");
  // The check on entry comes before the old local copy is touched, so that copy survives.
  EXPECT_EQ(HttpDownloadFile(Site(), "a.zip", "keep.zip", ""), 0);
  EXPECT_TRUE(window_.HasLine("HttpDownloadFile user abort detected.", kYellow));
  EXPECT_EQ(Read("keep.zip"), "old");
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(HttpTest, AHugeTextReplyStopsAtTheCapWithBoundedMemory) {
  std::string contents = "kept";
  EXPECT_EQ(HttpGetFileContents("http://" + server_->host(), "endless", &contents),
            kTextTooLargeError);
  EXPECT_EQ(contents, "kept");
  // The 2 GiB body was never read to its end.
  EXPECT_LT(server_->streamed(), 256u << 20);
}

TEST_F(HttpTest, BrokenServersEndInTheFailurePathWithTheLibraryMessage) {
  // The messages are matched in part, because the text around these words belongs to the HTTP
  // library. When more bytes come than announced, only the announced five are taken and the fetch
  // succeeds.
  struct Case {
    const char* what;
    std::string reply;
    std::string error_part;  // empty: success expected
    std::string contents;
  } cases[] = {
      {"garbage status line", "SPLAT 200 whatever\r\n\r\nbody", "HTTP/0.9", ""},
      {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789",
       "transfer closed", ""},
      {"body longer than its length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", "",
       "hello\n"},
      {"closes at once", "", "Empty reply", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawHttpServer raw(c.reply);
    std::string contents;
    std::string error = HttpGetFileContents("http://" + raw.host(), "x.txt", &contents);
    if (c.error_part.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(contents, c.contents);
    } else {
      EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
      // The library's text must fit into 254 characters, whatever the server sent.
      EXPECT_LE(error.size(), 254u);
      EXPECT_EQ(contents, "");
    }
  }
}

TEST_F(HttpTest, RefusedSilentAndStalledServersFailWithTheirMessages) {
  std::string contents;
  int port = testing::UnusedTcpPort();
  std::string refused = HttpGetFileContents("127.0.0.1:" + std::to_string(port), "a", &contents);
  EXPECT_NE(refused.find(std::to_string(port)), std::string::npos) << refused;

  // 10 bytes of 100000, then silence: the stall limit (1 s here) ends it.
  std::string stalled =
      HttpGetFileContents("http://" + server_->host() + "/stall", "100000", &contents);
  EXPECT_NE(stalled.find("too slow"), std::string::npos) << stalled;
  // The 10 bytes that did arrive are not handed over: a text comes whole or not at all.
  EXPECT_EQ(contents, "");

  // A server that takes the request and never answers it.
  RawHttpServer silent("", /*hold_open=*/true);
  std::string unanswered = HttpGetFileContents("http://" + silent.host(), "a", &contents);
  EXPECT_NE(unanswered.find("too slow"), std::string::npos) << unanswered;
}

TEST_F(HttpTest, AClientThatCannotPrepareTheRequestFailsInsteadOfReportingSuccess) {
  {
    // The inner block ends this fake's life before the second one is made, so the two do not
    // overlap.
    testing::BrokenHttp broken(/*headers_fail=*/true, /*status_fails=*/false);
    std::string contents;
    EXPECT_FALSE(HttpGetFileContents(Site(), "a.txt", &contents).empty());
    EXPECT_EQ(contents, "");
    // When the headers cannot be set the request is given up before sending, so it does not go out
    // without them.
    EXPECT_EQ(broken.sends, 0);
    // The result is -1 and not 0, though nothing was sent: the failure lies in the client and not
    // in a file missing from the server.
    EXPECT_EQ(HttpDownloadFile(Site(), "a.zip", "a.zip", ""), -1);
    EXPECT_TRUE(window_.HasLine("The patch file failed to download correctly.", kRed));
  }
  // Here the request goes out but its status cannot be read. The fetch must treat that as an error
  // and not take the body for good.
  testing::BrokenHttp no_status(/*headers_fail=*/false, /*status_fails=*/true);
  std::string contents;
  EXPECT_FALSE(HttpGetFileContents(Site(), "a.txt", &contents).empty());
  EXPECT_EQ(contents, "");
}

TEST_F(HttpTest, DownloadWritesVerifiesAndShowsProgress) {
  // 500000 / 1024 is 488.3, hence the 488 KB below. The data takes 122 full blocks and a rest of
  // 288 bytes.
  const std::string data = Pattern(500000);
  Serve("p/a.zip", data);
  EXPECT_EQ(HttpDownloadFile(Site(), "a.zip", "a.zip", UpperChecksum(data)), 1);
  EXPECT_EQ(Read("a.zip"), data);
  for (const char* line :
       {"Locate patch file a.zip", "Downloading a.zip 488 KB", "Done downloading."}) {
    EXPECT_TRUE(window_.HasLine(line, kWhite)) << line;
  }
  EXPECT_TRUE(window_.HasLine("HTTP download attempt", kYellow));
  EXPECT_TRUE(window_.HasLine("Found patch file: a.zip", kYellow));
  EXPECT_TRUE(window_.HasLine("Checksum passed: " + UpperChecksum(data), kYellow));
  EXPECT_EQ(window_.title, "VXUpdate - 100% downloaded");
  // 123 blocks: every whole percentage from 0 shows once, none twice.
  auto positions = CurrentBarPositions();
  // Checked first, because back() on an empty vector is undefined.
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.back(), 100);
  // The first block is 4096 of 500000 bytes, which is 0%. With 123 blocks and only 101 whole
  // percentages, some blocks share a value and must not paint it again.
  for (size_t i = 1; i < positions.size(); ++i) EXPECT_LT(positions[i - 1], positions[i]);

  // An empty checksum: no check, the file stays.
  EXPECT_EQ(HttpDownloadFile(Site(), "a.zip", "b.zip", ""), 1);
  EXPECT_EQ(Read("b.zip"), data);
}

TEST_F(HttpTest, DownloadFailuresDeleteTheLocalFileWithTheirResult) {
  Serve("p/a.zip", Pattern(20000));
  // The wrong checksum gives -1 because the file did arrive; a missing file or a server error
  // gives 0 because there was none to check.
  struct Case {
    std::string server, remote, md5;
    int result;
    std::string line;  // red
  } cases[] = {
      {Site(), "a.zip", std::string(32, '0'), -1, "The patch file failed to download correctly."},
      {Site(), "missing.zip", "", 0, "Can not find patch file: missing.zip"},
      {"http://" + server_->host() + "/status", "500", "", 0, "500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    // The stale copy makes the last check meaningful: the file must be deleted, not merely never
    // created.
    Put("local.zip", "stale copy");
    EXPECT_EQ(HttpDownloadFile(c.server, c.remote, "local.zip", c.md5), c.result);
    EXPECT_TRUE(window_.HasLine(c.line, kRed));
    EXPECT_FALSE(Exists("local.zip"));
  }
  EXPECT_TRUE(window_.HasLine("Checksum failed: " + UpperChecksum(Pattern(20000)), kRed));
}

TEST_F(HttpTest, ABodyThatBreaksOffOrStallsArrivedButNotWhole) {
  // 4 MiB of the 8 MiB announced, then the connection closes: the break shows
  // while the body is read. A small body breaks off before the reply has been
  // handed over at all, and must count the same.
  RawHttpServer short_body("HTTP/1.1 200 OK\r\nContent-Length: 8388608\r\n\r\n" + Pattern(4194304));
  // 90000 announced less 50000 sent leaves the 40000 bytes named in the expected reason.
  RawHttpServer small_body("HTTP/1.1 200 OK\r\nContent-Length: 90000\r\n\r\n" + Pattern(50000));
  struct Case {
    std::string server, remote;
    std::string reason;  // red, before message 2064
  } cases[] = {
      {"http://" + short_body.host(), "x.zip",
       "transfer closed with 4194304 bytes remaining to read"},
      {"http://" + small_body.host(), "x.zip",
       "transfer closed with 40000 bytes remaining to read"},
      // 10 bytes of 100000, then silence: the stall limit (1 s here) ends it.
      {"http://" + server_->host() + "/stall", "100000",
       "Operation too slow. Less than 1024 bytes/sec transferred the last 1 seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    Put("local.zip", "stale copy");
    EXPECT_EQ(HttpDownloadFile(c.server, c.remote, "local.zip", ""), -1);
    auto texts = window_.texts();
    auto reason = std::find(texts.begin(), texts.end(), c.reason);
    ASSERT_NE(reason, texts.end());
    // The reason must have a line after it, or the next check would read past the end.
    ASSERT_NE(reason + 1, texts.end());
    EXPECT_EQ(*(reason + 1), "The patch file failed to download correctly.");
    EXPECT_TRUE(window_.HasLine(c.reason, kRed));
    // The window keeps the lines of the earlier rows too, so this holds only if no row so far has
    // reported success.
    EXPECT_FALSE(window_.HasLine("Done downloading.", kWhite));
    EXPECT_FALSE(Exists("local.zip"));
  }
}

// A body that stops after a burst fails at the stall limit (1 s here) from
// its last bytes, not once an average over several seconds has fallen: the
// server ends the connection a few seconds later, and a download still
// waiting then would fail as broken off instead.
TEST_F(HttpTest, ABodyThatFallsSilentFailsAtTheStallLimit) {
  // The server's pause has to stay well above the limit of one second, or the connection would end
  // first and give a different message. It travels to the server as part of the file name, after
  // the size.
  const std::string pause = std::to_string(testing::Guard(std::chrono::seconds(4)).count());
  const std::string stalled =
      "Operation too slow. Less than 1024 bytes/sec transferred the last 1 seconds";
  EXPECT_EQ(
      HttpDownloadFile("http://" + server_->host() + "/pause", "100000/" + pause, "local.zip", ""),
      -1);
  EXPECT_TRUE(window_.HasLine(stalled, kRed)) << ::testing::PrintToString(window_.texts());
  std::string contents;
  // A text fetch must give exactly the same message as its return value.
  EXPECT_EQ(
      HttpGetFileContents("http://" + server_->host() + "/pause", "100000/" + pause, &contents),
      stalled);
}

// A server that trickles (15 bytes a second: its 958 KiB would take 18
// hours) fails at the end of the rate window (1 s here), text or download.
TEST_F(HttpTest, ATricklingServerFailsAtTheEndOfTheRateWindow) {
  const std::string slow =
      "Operation too slow. Less than 1024 bytes/sec transferred the last 1 seconds";
  EXPECT_EQ(HttpDownloadFile("http://" + server_->host() + "/trickle/15", "a.zip", "a.zip", ""),
            -1);
  EXPECT_TRUE(window_.HasLine(slow, kRed));
  EXPECT_FALSE(Exists("a.zip"));
  std::string contents;
  EXPECT_EQ(HttpGetFileContents("http://" + server_->host() + "/trickle/15", "a.txt", &contents),
            slow);
  // Less than one whole body was sent for both calls together, so neither waited for the end.
  EXPECT_LT(server_->streamed(), 958u * 1024);
}

// A body longer than the size the caller knows is cut off there, however
// much the server would send.
TEST_F(HttpTest, ADownloadOfAKnownSizeEndsWhereThatSizeEnds) {
  // The last argument is the size the caller knows. Going past 100000 bytes gives -1 even though
  // no checksum was passed, and the file written so far is deleted.
  EXPECT_EQ(HttpDownloadFile("http://" + server_->host(), "endless", "e.bin", "", 100000), -1);
  EXPECT_TRUE(window_.HasLine("The server sent more than the 100000 bytes of the file.", kRed));
  EXPECT_FALSE(Exists("e.bin"));
  EXPECT_LT(server_->streamed(), uint64_t{64} << 20);
}

TEST_F(HttpTest, WithoutContentLengthADownloadCountsAgainstTwoMillionBytes) {
  // Without an announced length 2000000 bytes are assumed, so the finished download stands at 50%.
  // The size line shows the assumed 2.0 MB and not the real length.
  EXPECT_EQ(HttpDownloadFile("http://" + server_->host() + "/chunked", "1000000", "c.bin", ""), 1);
  EXPECT_EQ(window_.title, "VXUpdate - 50% downloaded");
  EXPECT_TRUE(window_.HasLine("Downloading 1000000 2.0 MB", kWhite));
}

class SpaceFiles : public testing::FaultFileSystem {
 public:
  // 314572800 bytes free: the 100000000 bytes of the file would fit, but not the 390.6 MB that the
  // update asks for.
  bool FreeDiskSpace(uint64_t* bytes) override {
    *bytes = 300ull << 20;
    return true;
  }
};

TEST_F(HttpTest, TooLittleDiskSpaceSetsTheAbortFlagAndCreatesNoFile) {
  SpaceFiles space;
  // The reply has headers but no body and the connection stays open, so the decision has to come
  // from Content-Length alone. A download that waited for data first would run into the stall
  // limit.
  RawHttpServer big("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n", /*hold_open=*/true);
  EXPECT_EQ(HttpDownloadFile("http://" + big.host(), "big.zip", "big.zip", ""), 0);
  EXPECT_TRUE(window_.HasLine(
      "Insufficient disk space available to update the game.\r\nYou need approximately 390.6 MB "
      "of disk space available to update.",
      kRed));
  // The shortage sets the same flag as a user's abort, which is why the result is 0 and not -1.
  EXPECT_TRUE(g_session.AbortRequested);
  EXPECT_TRUE(window_.HasLine("HttpDownloadFile detected an abort status.", kYellow));
  EXPECT_FALSE(Exists("big.zip"));
}

TEST_F(HttpTest, LocalFileProblems) {
  const std::string data = Pattern(300000);
  Serve("p/a.zip", data);
  // Cannot be created: 2066, the cause, 2064.
  files_.FailOpens("a.zip", platform::FileErrorCause::kAccessDenied);
  EXPECT_EQ(HttpDownloadFile(Site(), "a.zip", "a.zip", ""), -1);
  EXPECT_TRUE(window_.HasLine("Could not write patch file to local drive.", kRed));
  EXPECT_TRUE(window_.HasLine("Access Denied.", kRed));
  EXPECT_TRUE(window_.HasLine("The patch file failed to download correctly.", kRed));
  files_.FailOpens("", platform::FileErrorCause::kNone);

  // A write that fails half-way is no download, even without a checksum.
  files_.FailWritesAfter(100000);
  // A third of the 300000 bytes is written before the fault. No checksum is passed, so the failed
  // write itself has to give the -1.
  EXPECT_EQ(HttpDownloadFile(Site(), "a.zip", "a.zip", ""), -1);
  // The window keeps its lines, so this check works only because no download in this test has
  // succeeded yet; the successful one must stay last.
  EXPECT_FALSE(window_.HasLine("Done downloading.", kWhite));
  EXPECT_FALSE(Exists("a.zip"));
  files_.FailWritesAfter(-1);

  // A read-only copy below the install folder is made writable first.
  platform::Reg().WriteText(platform::Hive::kLocalMachine, g_install.GameRegistryKey, "Location",
                            root_);
  Put("temp/a.zip", "read-only leftover");
  files_.SetReadOnly("temp/a.zip");
  // The caller uses a backslash in the path, and the file still ends up as temp/a.zip.
  EXPECT_EQ(HttpDownloadFile(Site(), "a.zip", "temp\\a.zip", UpperChecksum(data)), 1);
  EXPECT_EQ(Read("temp/a.zip"), data);
}

// Sets the abort flag when the title first shows a percentage, as Cancel
// pressed during a transfer would.
class CancellingWindow : public testing::RecordingWindow {
 public:
  // The base class records the title first, then the flag goes up. A title is first set during the
  // transfer, so the download has already passed its check on entry.
  void SetTitle(std::string_view text) override {
    RecordingWindow::SetTitle(text);
    g_session.AbortRequested = true;
  }
};

TEST_F(HttpTest, AbortDuringADownloadStopsAfterTheCurrentBlock) {
  // This window takes the place of the fixture's window_ while it lives, so the lines below are
  // looked up in it.
  CancellingWindow window;
  int result = HttpDownloadFile("http://" + server_->host() + "/slow", "4194304", "slow.bin", "");
  // An abort gives 0 and removes the part already written.
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(window.HasLine("Download aborted.", kRed));
  EXPECT_TRUE(window.HasLine("HttpDownloadFile detected an abort status.", kYellow));
  EXPECT_FALSE(window.HasLine("Done downloading.", kWhite));
  EXPECT_FALSE(Exists("slow.bin"));
  EXPECT_LT(server_->streamed(), 1u << 20);  // far from the 4 MiB body
}

TEST_F(HttpTest, PurgeDeletesTheCachedCopiesOfThePatchHost) {
  // No fake cache exists yet at this point. The whole list of lines is compared, so any further
  // line would fail the test.
  PurgeUpdaterCache();  // this platform keeps no cache: the line alone
  EXPECT_EQ(window_.texts(), std::vector<std::string>{"Deleting previously cached updater info"});

  env_.SetEnv("VXUPDATE_PATCH_HOST", "patch.example:8080");
  // From here on the purge finds a cache to walk through, entry by entry in the order listed.
  testing::FakeUrlCache cache;
  // The patch host is set with a port, yet the first entry matches without one, while the entry of
  // the other host is passed over. The number in the fourth entry is a size that makes it too
  // large for the purge's buffer.
  cache.entries = {{"http://patch.example/info.txt"},
                   {"http://elsewhere.example/a.txt"},
                   {"http://patch.example:8080/locked.txt"},
                   {"http://patch.example/huge", 5000},
                   {"http://patch.example/after.txt"}};
  cache.undeletable = {"http://patch.example:8080/locked.txt"};
  PurgeUpdaterCache();
  // TearDown does not remove this variable, so it is removed here, before the checks, and later
  // tests do not see it.
  env_.UnsetEnv("VXUPDATE_PATCH_HOST");
  // Comparing the full list also shows that the other host's entry and the locked one were not
  // deleted.
  EXPECT_EQ(cache.deleted, std::vector<std::string>{"http://patch.example/info.txt"});
  EXPECT_TRUE(window_.HasLine("Deleting Cache Entry: http://patch.example/info.txt", kYellow));
  EXPECT_TRUE(window_.HasLine("Cache Entry Deleted", kYellow));
  EXPECT_TRUE(window_.HasLine("Delete Cache Entry Failed: 5", kRed));
  // An entry too large for the buffer ends the walk.
  EXPECT_FALSE(window_.HasLine("Deleting Cache Entry: http://patch.example/after.txt", kYellow));
}

}  // namespace
}  // namespace vx
