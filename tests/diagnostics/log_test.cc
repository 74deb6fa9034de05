/*
 * Checks where a log line goes: to the window, and in debug mode also to logs/vxupdateLog.txt
 * under the install folder. WriteLog takes a text, a detail that is joined to it, a debug flag and
 * a colour; WriteLogId and ReportFileError are checked through the window lines they produce. The
 * file is found through the lookup that SetUp registers, which depends on the game folder and the
 * registry value made just before. Tests switch g_session.DebugMode on themselves when they need
 * the file or the debug lines.
 */
#include "diagnostics/log.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/registry.h"
#include "records/installation_context.h"
#include "records/session_flags.h"
#include "session/install_folder.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

using platform::FileErrorCause;

class LogTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    // The log file needs a resolvable install folder: a game folder beside the
    // updater, with "Location" already pointing there.
    MakeGameFolder();
    // Logging does not create this folder: without it no file is written, as a test below shows.
    std::filesystem::create_directories(root_ + "/logs");
    platform::Reg().WriteText(platform::Hive::kLocalMachine, kGameKey, "Location", root_);
    SetLogFolderLookup(&FindLogFolder);
  }
  std::string LogFile() { return Read("logs/vxupdateLog.txt"); }
};

TEST_F(LogTest, OutsideDebugModeOnlyOrdinaryLinesShowAndNothingIsWritten) {
  WriteLog("hidden", "", true, kWhite);
  WriteLog("shown ", "detail", false, kGreen);
  ASSERT_EQ(window_.lines().size(), 1u);
  EXPECT_EQ(window_.lines()[0].text, "shown detail");
  EXPECT_EQ(window_.lines()[0].colour, kGreen);
  EXPECT_FALSE(Exists("logs/vxupdateLog.txt"));
  EXPECT_EQ(window_.thumb_syncs, 2);  // also for the skipped line
}

TEST_F(LogTest, DebugModeShowsDebugLinesAndAppendsEveryLineToTheFile) {
  g_session.DebugMode = true;
  WriteLog("white debug", "", true, kWhite);
  WriteLog("red debug", "", true, kRed);
  WriteLog("", "", false, kWhite);
  WriteLog("Checksum failed: ", "x.zip", false, kRed);
  auto lines = window_.lines();
  ASSERT_EQ(lines.size(), 4u);
  // A white debug line is shown in yellow, while a red one keeps its colour.
  EXPECT_EQ(lines[0].colour, kYellow);
  EXPECT_EQ(lines[1].colour, kRed);
  EXPECT_EQ(lines[2].text, "");
  // Red lines get "!!" in the file, whether they are debug lines or not, and an empty line still
  // gets its line end.
  EXPECT_EQ(LogFile(), "white debug\r\n!!red debug\r\n\r\n!!Checksum failed: x.zip\r\n");
  // The file grows across runs.
  WriteLog("again", "", false, kWhite);
  EXPECT_EQ(LogFile().substr(LogFile().size() - 7), "again\r\n");
}

TEST_F(LogTest, LineEndsInsideATextAreStoredAsCrLf) {
  g_session.DebugMode = true;
  // The CR LF already in the text is not doubled to CR CR LF; the line's own end follows it, which
  // leaves a blank line in the file.
  WriteLog("Version 1.23 English\r\n", "", false, kWhite);
  WriteLog("two\nlines", "\nand more", false, kRed);
  EXPECT_EQ(LogFile(), "Version 1.23 English\r\n\r\n!!two\r\nlines\r\nand more\r\n");
  EXPECT_EQ(window_.lines()[1].text, "two\nlines\nand more");  // the view keeps the text
}

TEST_F(LogTest, WithoutALogsFolderDebugLinesStillShowAndNoFileAppears) {
  std::filesystem::remove_all(root_ + "/logs");
  g_session.DebugMode = true;
  WriteLog("line", "", true, kWhite);
  EXPECT_TRUE(window_.HasLine("line", kYellow));
  EXPECT_FALSE(Exists("logs"));
}

TEST_F(LogTest, AnUnwritableLogFileDropsTheLineSilently) {
  g_session.DebugMode = true;
  Put("logs/vxupdateLog.txt", "old\r\n");
  files_.SetReadOnly(root_ + "/logs/vxupdateLog.txt");
  WriteLog("new", "", false, kWhite);
  EXPECT_TRUE(window_.HasLine("new"));
  EXPECT_EQ(LogFile(), "old\r\n");
}

TEST_F(LogTest, WithoutGameFilesTheFileStepLogsNothingItself) {
  // The quiet install-folder lookup of the file step must not add lines of its
  // own (no "Failed to find main executable", no 2119).
  std::filesystem::remove(root_ + "/vxm2main.exe");
  g_session.DebugMode = true;
  WriteLog("only line", "", false, kWhite);
  // The whole list is compared, so that a line added by the failed lookup would show.
  EXPECT_EQ(window_.texts(), std::vector<std::string>{"only line"});
  EXPECT_FALSE(g_session.AbortRequested);
}

TEST_F(LogTest, LinesOfTwoThreadsNeverInterleave) {
  g_session.DebugMode = true;
  auto writer = [](char c) {
    // Each call makes one line of 64 + 64 + 2 = 130 bytes. Text and detail are separate arguments,
    // so a line torn between them would be noticed as well.
    for (int i = 0; i < 200; ++i) WriteLog(std::string(64, c), std::string(64, c), false, kWhite);
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  std::string file = LogFile();
  size_t count = 0;
  for (size_t at = 0; at < file.size(); at += 130, ++count) {
    std::string line = file.substr(at, 130);
    ASSERT_EQ(line.substr(128), "\r\n");
    // The first byte that differs from the line's first letter must be the CR at 128, so all 128
    // letters came from one thread.
    EXPECT_EQ(line.find_first_not_of(line[0]), 128u) << line;
  }
  EXPECT_EQ(count, 400u);
}

TEST_F(LogTest, WriteLogIdUsesTheCurrentLanguageAndAMissingIdShowsOnlyTheDetail) {
  WriteLogId(2158, "", false, kGreen);
  WriteLogId(1999, "just the detail", false, kWhite);
  EXPECT_TRUE(window_.HasLine("Done", kGreen));
  EXPECT_TRUE(window_.HasLine("just the detail"));
}

TEST_F(LogTest, FileErrorCausesAreNamedInRedDebugLines) {
  ReportFileError(FileErrorCause::kAccessDenied);
  EXPECT_TRUE(window_.lines().empty());  // debug mode off: nothing
  g_session.DebugMode = true;
  // The named causes run from 0 to 14; numbers on either side of that range are shown as numbers.
  const std::pair<int, const char*> cases[] = {
      {0, "No error."},
      {1, "Generic File Open Failure."},
      {2, "File not found."},
      {3, "Bad Path."},
      {4, "Too many open files."},
      {5, "Access Denied."},
      {6, "Invalid File."},
      {7, "Remove current directory."},
      {8, "Directory Full."},
      {9, "Bad Seek."},
      {10, "Hard IO."},
      {11, "Sharing Violation."},
      {12, "Lock Violation."},
      {13, "Disk Full."},
      {14, "End of File."},
      {15, "File Open Error Number: 15"},
      {-3, "File Open Error Number: -3"},
  };
  for (const auto& [cause, text] : cases) {
    ReportFileError(cause);
    EXPECT_TRUE(window_.HasLine(text, kRed)) << cause;
  }
}

}  // namespace
}  // namespace vx
