#include "patching/patch_engine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/language.h"
#include "patching/checksums.h"
#include "platform/files.h"
#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "records/session_flags.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::LoggedLine;

// Records every title, and plays the user pressing Cancel while the window
// handles its messages at the given pump.
class EngineWindow : public testing::RecordingWindow {
 public:
  std::vector<std::string> titles;
  // Counts from 1, because the comparison runs after the pump has been counted. The default 0
  // therefore never matches, and no Cancel happens.
  int cancel_at_pump = 0;

  void SetTitle(std::string_view title) override {
    titles.emplace_back(title);
    RecordingWindow::SetTitle(title);
  }
  void PumpMessages() override {
    // The base class goes first because it counts the pump; the comparison below needs the number
    // of the current pump, not of the one before.
    RecordingWindow::PumpMessages();
    if (pumps == cancel_at_pump) g_session.AbortRequested = true;
  }
};

class PatchEngineTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    // The counters and the last percentage shown outlive a test. Left over from an earlier one,
    // they would change which titles and bar positions appear here.
    ResetPatchProgress();
    log_ = root_ + "/fake_engine.log";
    InstallEngine(VX_FAKE_ENGINE);
    // Debug mode's log file needs an installation that resolves: otherwise
    // the failed lookup would raise the abort flag.
    MakeGameFolder();
    ASSERT_TRUE(WriteRegistryText(g_install.GameRegistryKey, "Location", root_));
    // The folder ends in a backslash, as the patch step receives it. BuildPatchCommand removes it
    // again, which is why the logged command shows the bare root.
    g_install.InstallFolder = root_ + "\\";
    g_session.DebugMode = true;
  }
  void TearDown() override {
    ResetPatchProgress();
    UpdaterTest::TearDown();
  }

  // Overwriting lets a test replace the engine that SetUp has already installed, and a second name
  // lets it vary the spelling of the file.
  void InstallEngine(const std::string& library, const std::string& name = "Patchw32.dll") {
    fs::copy_file(library, root_ + "/" + name, fs::copy_options::overwrite_existing);
  }
  // Applies a patch file holding the test engine's script.
  bool Apply(const std::string& script) {
    // Written anew for each call, since a successful ApplyPatch deletes the patch file. A test can
    // therefore apply several scripts in a row.
    Put("update.rtp", script);
    return ApplyPatch(g_install.InstallFolder, "update.rtp");
  }
  // Returns the finished lines of the engine's log; text after the last line break is dropped. If
  // the engine never ran there is no log and the list is empty, which several tests use as their
  // proof that it was not started.
  std::vector<std::string> EngineLog() const {
    std::string text;
    platform::ReadWholeFile(log_, &text);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }
  void* Call(uint32_t id, const char* text) {
    // The callback takes its data as an untyped, writable pointer, so the constant text has to be
    // cast. A null text is passed on unchanged, which is how the missing-text cases are made.
    return PatchProgressCallback(id, const_cast<char*>(text));
  }
  // Passes the address of the parameter, which lives only until the call returns, so the callback
  // has to read the number at once. Callers write 0u and not 0: a plain 0 converts equally well to
  // a null text pointer, and the call would be ambiguous.
  void* Call(uint32_t id, uint32_t number) { return PatchProgressCallback(id, &number); }

  EngineWindow window_;
  std::string log_;
};

// Builds the expected line from the same message table as the program, with the detail joined
// directly behind it, so the tests hold no wording of their own for these messages.
std::string Msg(int id, const std::string& detail = "") { return GetMessageText(id) + detail; }

TEST_F(PatchEngineTest, HasPatchEngineLooksInTheCurrentFolder) {
  EXPECT_TRUE(HasPatchEngine());
  EXPECT_TRUE(window_.lines().empty());
  fs::remove(root_ + "/Patchw32.dll");
  EXPECT_FALSE(HasPatchEngine());
  // A missing engine gives a white line and not a red one: at this point it is information, and
  // the caller decides from the false result.
  EXPECT_TRUE(window_.HasLine(Msg(2087), kWhite));
}

TEST_F(PatchEngineTest, CommandTextQuotesAndNormalisesTheFolder) {
  struct Case {
    const char* folder;
    const char* patch;
    const char* command;
  } cases[] = {
      {"C:\\Games\\Vexmoor 2\\", "vxm2_107.rtp", "\"C:\\Games\\Vexmoor 2\" \"vxm2_107.rtp\" -u "},
      {"C:\\Games\\Vexmoor 2", "temp\\A.rtp", "\"C:\\Games\\Vexmoor 2\" \"temp\\A.rtp\" -u "},
      {"D:\\Games\\\\", "x.rtp", "\"D:\\Games\\\" \"x.rtp\" -u "},  // only one is removed
      {"E:", "x.rtp", "\"E:\\\" \"x.rtp\" -u "},
      {"E:\\", "x.rtp", "\"E:\\\" \"x.rtp\" -u "},
      {"/srv/vexmoor\\", "x.rtp", "\"/srv/vexmoor\" \"x.rtp\" -u "},
      // Both code pages are UTF-8 here: the folder passes unchanged.
      {"C:\\Spiele\\Vexmoor Zw\xc3\xb6lf\\", "\xc3\xa9t\xc3\xa9.rtp",
       "\"C:\\Spiele\\Vexmoor Zw\xc3\xb6lf\" \"\xc3\xa9t\xc3\xa9.rtp\" -u "},
  };
  for (const Case& c : cases) {
    std::string command;
    // One trailing backslash is taken off, and a bare drive gets one back. "E:\" is cut to "E:"
    // and becomes "E:\" again, just as "E:" does, while two backslashes after "Games" leave one.
    ASSERT_TRUE(BuildPatchCommand(c.folder, c.patch, &command)) << c.folder;
    EXPECT_EQ(command, c.command);
  }
  // Quotes, blanks, option and terminator take 10 of the 260 characters.
  std::string command;
  // The patch name has 8 characters, so 242 + 8 + 9 gives 259, and the terminator fills the 260th
  // place. With 243 letters the terminator would no longer fit.
  EXPECT_TRUE(BuildPatchCommand(std::string(242, 'f'), "abcd.rtp", &command));
  EXPECT_EQ(command.size(), 259u);
  EXPECT_FALSE(BuildPatchCommand(std::string(243, 'f'), "abcd.rtp", &command));
}

TEST_F(PatchEngineTest, OverlongCommandIsRefusedWithoutRunningTheEngine) {
  // This script would produce a log line if the engine ran, so the empty log below shows that the
  // length check comes before the start.
  Put("update.rtp", "6 1\n");
  EXPECT_FALSE(ApplyPatch("C:\\" + std::string(300, 'x'), "update.rtp"));
  ASSERT_EQ(window_.lines().size(), 1u);
  EXPECT_EQ(window_.lines()[0].colour, kRed);
  EXPECT_TRUE(EngineLog().empty());
  EXPECT_TRUE(Exists("update.rtp"));
}

TEST_F(PatchEngineTest, SuccessfulPatchDrivesBarsLogAndTitleAndDeletesThePatchFile) {
  // Message 6 announces the number of files, 7 names the next file, 5 moves the bar of the current
  // file and 8 finishes it. After each 8 the title is worked out again: 1 of 2 gives 50%, 2 of 2
  // gives 100%.
  EXPECT_TRUE(Apply("6 2\n7 data\\a.bif\n5 16384\n8\n7 b.txt\n5 100\n8\n"));

  EXPECT_EQ(EngineLog(),
            (std::vector<std::string>{"command=\"" + root_ + "\" \"update.rtp\" -u ", "wait=1",
                                      "answer 6 go", "answer 7 go", "answer 5 go", "answer 8 go",
                                      "answer 7 go", "answer 5 go", "answer 8 go"}));
  EXPECT_EQ(window_.texts(),
            (std::vector<std::string>{Msg(2061, "data\\a.bif"), Msg(2061, "b.txt"), Msg(2059)}));
  EXPECT_TRUE(window_.HasLine(Msg(2059), kWhite));
  EXPECT_FALSE(Exists("update.rtp"));
  // The name stays set after the last file is finished; message 8 does not clear it.
  EXPECT_EQ(g_CurrentPatchedFile, "b.txt");
  EXPECT_EQ(window_.titles, (std::vector<std::string>{"VXUpdate - 50% " + Msg(2124),
                                                      "VXUpdate - 100% " + Msg(2124)}));
  ProgressNumbers overall = window_.Progress(ProgressBar::kOverall);
  ProgressNumbers file = window_.Progress(ProgressBar::kCurrent);
  EXPECT_EQ(overall.maximum, 2);
  EXPECT_EQ(overall.position, 2);
  EXPECT_EQ(file.maximum, kPatchFileRange);
  // The last position sent was 100, so the full bar can only come from message 8, which fills it
  // whatever was reported before.
  EXPECT_EQ(file.position, kPatchFileRange);
  // Two message pumps for each of the seven callbacks.
  EXPECT_EQ(window_.pumps, 14);
}

TEST_F(PatchEngineTest, TheEngineIsFoundWhateverTheCaseOfItsFileName) {
  // The usual spelling has to go first, or a file system that tells case apart would still find it
  // and the test would prove nothing.
  fs::remove(root_ + "/Patchw32.dll");
  InstallEngine(VX_FAKE_ENGINE, "PATCHW32.DLL");
  EXPECT_TRUE(HasPatchEngine());
  EXPECT_TRUE(Apply("6 1\n"));
}

TEST_F(PatchEngineTest, ReportedEngineErrorsStopTheEngineAndKeepThePatchFile) {
  Put("data/x.bif", "contents of x");
  std::string md5;
  ASSERT_TRUE(GetFileChecksum("data/x.bif", &md5));
  struct Case {
    const char* script;
    uint32_t stop_id;
    std::vector<std::string> lines;
  } cases[] = {
      {"6 1\n3 disk trouble\n8\n", 3, {Msg(2079, "disk trouble")}},
      // The wrong-contents error names the file being patched.
      {"6 1\n7 data\\x.bif\n3 Error ept36: contents\n8\n",
       3,
       {Msg(2061, "data\\x.bif"), Msg(2048), root_ + "/data/x.bif", Msg(2142, "13"),
        Msg(2143, md5)}},
      {"13 header\n", 13, {Msg(2021, "header"), Msg(2144)}},
      {"14 body\n", 14, {Msg(2021, "body"), Msg(2144)}},
      {"15 secret\n", 15, {Msg(2015, "secret")}},
      {"16 secret\n", 16, {Msg(2015, "secret")}},
      {"17 disk 2\n", 17, {Msg(2070, "disk 2")}},
      {"18 disk 3\n", 18, {Msg(2070, "disk 3")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EngineWindow window;
    fs::remove(log_);
    EXPECT_FALSE(Apply(c.script));
    EXPECT_EQ(window.texts(), c.lines);
    for (const LoggedLine& line : window.lines()) {
      if (line.text.rfind(Msg(2061), 0) != 0) {
        EXPECT_EQ(line.colour, kRed) << line.text;
      }
    }
    EXPECT_EQ(EngineLog().back(), "answer " + std::to_string(c.stop_id) + " stop");
    EXPECT_TRUE(Exists("update.rtp"));
  }
}

TEST_F(PatchEngineTest, UnreportedEngineErrorIsAFailureAndKeepsThePatchFile) {
  // All the messages here are answered with go, so the engine's return value 5 is the only sign of
  // failure. It is shown as text behind message 2105.
  EXPECT_FALSE(Apply("6 1\n7 a.bif\n8\nresult 5\n"));
  EXPECT_TRUE(window_.HasLine(Msg(2105, "5"), kRed));
  EXPECT_TRUE(Exists("update.rtp"));
}

TEST_F(PatchEngineTest, FilesInUseAskForARestartAndStillSucceed) {
  // Message 28 gives the debug line and 26 the restart line. Both are red, yet neither stops the
  // engine, and with result 0 the patch counts as applied and its file is deleted.
  EXPECT_TRUE(Apply("6 1\n7 vxm2main.exe\n28 vxm2main.exe\n8\n26 vxm2main.exe\nresult 0\n"));
  EXPECT_TRUE(
      window_.HasLine("Delayed patching peformed on the file (file in use): vxm2main.exe", kRed));
  EXPECT_TRUE(window_.HasLine(Msg(2007, "vxm2main.exe"), kRed));
  EXPECT_TRUE(window_.HasLine(Msg(2059), kWhite));
  EXPECT_FALSE(Exists("update.rtp"));
}

TEST_F(PatchEngineTest, BusyEngineIsReported) {
  EXPECT_FALSE(Apply("result 32768\n"));
  // This result has a message of its own. The general line with the number, message 2105, must not
  // appear beside it.
  EXPECT_EQ(window_.texts(), std::vector<std::string>{Msg(2008)});
  EXPECT_TRUE(window_.HasLine(Msg(2008), kRed));
  EXPECT_TRUE(Exists("update.rtp"));
}

TEST_F(PatchEngineTest, CancelWhilePatchingStopsTheEngineQuietly) {
  // The third callback's first pump handles the Cancel.
  window_.cancel_at_pump = 5;
  // Each callback pumps twice, so messages 6 and 7 use pumps 1 to 4 and the Cancel falls into the
  // first 8.
  EXPECT_FALSE(Apply("6 3\n7 a.bif\n8\n7 b.bif\n8\n"));
  // The abort flag is read after the pump, so the callback in which the user cancels already
  // answers stop. Only the file line is shown: a stop the user asked for is not reported as an
  // error.
  EXPECT_EQ(EngineLog().back(), "answer 8 stop");
  EXPECT_EQ(window_.texts(), std::vector<std::string>{Msg(2061, "a.bif")});
  EXPECT_TRUE(Exists("update.rtp"));
}

TEST_F(PatchEngineTest, CancelBeforeTheEngineStartsIsNotLost) {
  // A Cancel may come before ApplyPatch is called. ApplyPatch must look at the flag before it
  // starts the engine and must leave it set, so that later steps see the abort too.
  g_session.AbortRequested = true;
  EXPECT_FALSE(Apply("6 1\n7 a.bif\n8\n"));
  EXPECT_TRUE(EngineLog().empty());
  EXPECT_TRUE(window_.lines().empty());
  EXPECT_TRUE(g_session.AbortRequested);
  EXPECT_TRUE(Exists("update.rtp"));
}

TEST_F(PatchEngineTest, MessagesOutsideTheTableAreNamedInDebugMode) {
  // Ids 27, 0 and 29 reach the default branch, which prints the number. Ids 1, 4, 19 and 25 are
  // known and silent, so they leave no gap or line in the expected list.
  EXPECT_TRUE(Apply("27\n28 data\\busy.bif\n0\n29\n1\n4\n19\n25\n"));
  EXPECT_EQ(window_.texts(),
            (std::vector<std::string>{"Default Message ID from RTPatch: 27",
                                      "Delayed patching peformed on the file (file in use): "
                                      "data\\busy.bif",
                                      "Default Message ID from RTPatch: 0",
                                      "Default Message ID from RTPatch: 29", Msg(2059)}));
  // Outside debug mode none of them shows.
  EngineWindow quiet;
  // The debug switch is read while messages arrive, so changing it between two runs is enough.
  // Only the final success line is left.
  g_session.DebugMode = false;
  EXPECT_TRUE(Apply("27\n28 data\\busy.bif\n0\n29\n"));
  EXPECT_EQ(quiet.texts(), std::vector<std::string>{Msg(2059)});
}

TEST_F(PatchEngineTest, MissingEntryPointIsAnErrorWithTheLoadersCode) {
  InstallEngine(VX_FAKE_ENGINE_NO_ENTRY);
  EXPECT_FALSE(Apply("6 1\n"));
  auto lines = window_.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, Msg(2104, "127"));
  EXPECT_EQ(lines[0].colour, kRed);
  EXPECT_EQ(lines[1].text, "Failed to export RTPatchApply32@12 from Patchw32.dll");
  EXPECT_EQ(lines[1].colour, kYellow);
  // The library loads but lacks the function, so nothing in it may have run. The red line carries
  // the loader's code, and the yellow one after it names the function and the file.
  EXPECT_TRUE(EngineLog().empty());
  EXPECT_TRUE(Exists("update.rtp"));
}

TEST_F(PatchEngineTest, UnloadableLibraryFailsWithTheLoadersReason) {
  // The name is right but the contents are not a library, so the failure comes from loading and
  // not from the search for the file.
  Put("Patchw32.dll", "MZ this is no library");
  EXPECT_FALSE(Apply("6 1\n"));
  auto lines = window_.lines();
  ASSERT_EQ(lines.size(), 2u);
  // The loader words its own reason, so only the fixed beginning is compared.
  EXPECT_EQ(lines[0].text.rfind("Patchw32.dll could not be loaded: ", 0), 0u) << lines[0].text;
  EXPECT_EQ(lines[1].text, "Failed to export RTPatchApply32@12 from Patchw32.dll");
  EXPECT_TRUE(Exists("update.rtp"));
}

// --- the callback on its own --------------------------------------------------

TEST_F(PatchEngineTest, CallbackAnswersByMessageId) {
  void* const kStop = nullptr;
  struct Case {
    uint32_t id;
    const char* text;
    bool go;
    std::vector<std::string> lines;
  } cases[] = {
      {1, "x", true, {}},
      {2, "x", true, {}},
      {4, "x", true, {}},
      {9, nullptr, true, {}},
      {12, nullptr, true, {}},
      {19, nullptr, true, {}},
      {25, nullptr, true, {}},
      {3, "no number", false, {Msg(2079, "no number")}},
      {13, "bad", false, {Msg(2021, "bad"), Msg(2144)}},
      {16, "pw", false, {Msg(2015, "pw")}},
      {18, "d", false, {Msg(2070, "d")}},
      {26, "f.bif", true, {Msg(2007, "f.bif")}},
      {28, "f.bif", true, {"Delayed patching peformed on the file (file in use): f.bif"}},
      {27, nullptr, true, {"Default Message ID from RTPatch: 27"}},
      {0, nullptr, true, {"Default Message ID from RTPatch: 0"}},
      {4000000000u, nullptr, true, {"Default Message ID from RTPatch: 4000000000"}},
      // A missing text reads as an empty one.
      {7, nullptr, true, {Msg(2061)}},
      {26, nullptr, true, {Msg(2007)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EngineWindow window;
    // The text is a pointer even when it is null, so this picks the text overload of Call for each
    // id in the table.
    void* answer = Call(c.id, c.text);
    EXPECT_EQ(answer != kStop, c.go);
    EXPECT_EQ(window.texts(), c.lines);
    // The window handles its messages twice for each id, even for those that show nothing; the
    // Cancel test counts on this number.
    EXPECT_EQ(window.pumps, 2);
  }
  // Whatever the message, a requested abort turns the answer into stop.
  g_session.AbortRequested = true;
  // Messages 8 and 2 are otherwise answered with go, so the stop can only come from the flag.
  EXPECT_EQ(Call(8, nullptr), kStop);
  EXPECT_EQ(Call(2, "x"), kStop);
}

TEST_F(PatchEngineTest, CallbackMovesTheBars) {
  Call(6, 3u);
  EXPECT_EQ(window_.Progress(ProgressBar::kOverall).maximum, 3);
  EXPECT_EQ(g_patchProgress.TotalFiles, 3);
  Call(5, 1000u);
  // Remembers the number of paints so that a repeated position can be told from a new one.
  size_t paints = window_.paints().size();
  Call(5, 1000u);  // unchanged: not repainted
  EXPECT_EQ(window_.paints().size(), paints);
  EXPECT_EQ(window_.Progress(ProgressBar::kCurrent).position, 1000);
  // A new file starts its bar at 0 again, although the file before it never sent message 8.
  Call(7, "a.bif");
  EXPECT_EQ(window_.Progress(ProgressBar::kCurrent).position, 0);
  // Five files finish where 3 were announced. The overall bar stops at its maximum of 3, while
  // FilesDone goes on to 5, so the limit applies to the bar and not to the count.
  for (int i = 0; i < 5; ++i) Call(8, nullptr);  // more files than announced
  EXPECT_EQ(window_.Progress(ProgressBar::kCurrent).position, kPatchFileRange);
  EXPECT_EQ(window_.Progress(ProgressBar::kOverall).position, 3);
  EXPECT_EQ(g_patchProgress.FilesDone, 5);
  // Numbers without their pointer change nothing.
  PatchProgressCallback(6, nullptr);
  PatchProgressCallback(5, nullptr);
  // A null pointer must be skipped, not read as 0, or the total of 3 would be lost.
  EXPECT_EQ(g_patchProgress.TotalFiles, 3);
}

TEST_F(PatchEngineTest, TitleShowsWholePercentagesOnlyAsTheyGrow) {
  Call(6, 200u);
  Call(7, "first");
  Call(5, 20000u);
  EXPECT_TRUE(window_.titles.empty());  // nothing before the first file is done
  for (int i = 0; i < 199; ++i) Call(8, nullptr);
  // Percentages are cut to whole numbers and shown only when they rise. File 1 of 200 is 0% and
  // sets no title, file 2 gives 1%, file 3 is still 1%, and file 199 gives 99%. That makes 99
  // titles, from 1 to 99.
  ASSERT_EQ(window_.titles.size(), 99u);
  EXPECT_EQ(window_.titles.front(), "VXUpdate - 1% " + Msg(2124));  // 2 of 200
  EXPECT_EQ(window_.titles.back(), "VXUpdate - 99% " + Msg(2124));  // 199 of 200
  Call(8, nullptr);
  EXPECT_EQ(window_.titles.back(), "VXUpdate - 100% " + Msg(2124));
  // A new application starts again from 0.
  Call(6, 3u);
  // Message 6 has to reset both the finished files and the last percentage shown: 1 of 3 is 33%,
  // which would never appear if it were still compared with 100.
  Call(8, nullptr);
  EXPECT_EQ(window_.titles.back(), "VXUpdate - 33% " + Msg(2124));
  // No files announced: no percentage at all.
  size_t titles = window_.titles.size();
  Call(6, 0u);
  // With a total of 0 there is nothing to divide by, so the title must be left alone.
  Call(8, nullptr);
  EXPECT_EQ(window_.titles.size(), titles);
}

TEST_F(PatchEngineTest, ErrorNumbersFollowTheLettersEpt) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"no number here", {Msg(2079, "no number here")}},
      {"EPT5 in capitals", {Msg(2079, "EPT5 in capitals")}},
      {"error ept", {Msg(2079, "error ept")}},  // no digits: 0
      {"ept0", {Msg(2079, "ept0")}},
      {"ept1", {Msg(2013)}},
      {"RTPatch ept007: x", {Msg(2019)}},
      {"ept9", {Msg(2021), Msg(2144)}},
      {"ept12abc ept3", {Msg(2024)}},
      {"accepted ept20", {Msg(2079, "accepted ept20")}},  // the first "ept" counts
      {"ept37", {Msg(2049)}},
      {"ept38", {Msg(2079, "ept38")}},
      {"ept99999999999999999999", {Msg(2079, "ept99999999999999999999")}},
  };
  // The digits right after the first lower-case "ept" form the number. "ept007" gives 7 and
  // message 2019; "accepted ept20" finds its "ept" inside "accepted", where no digit follows, and
  // counts as 0. Numbers outside 1 to 37, including one too long for an integer, fall back to
  // message 2079 with the whole text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EngineWindow window;
    ReportPatchError(c.text);
    EXPECT_EQ(window.texts(), c.lines);
    for (const LoggedLine& line : window.lines()) EXPECT_EQ(line.colour, kRed);
  }
  // Error n has message 2012 + n, so 1 gives 2013 and 37 gives 2049. Only the first line is
  // compared, because some errors add more, as 9 does with message 2144.
  for (int n = 1; n <= 37; ++n) {
    EngineWindow window;
    ReportPatchError("ept" + std::to_string(n));
    ASSERT_FALSE(window.texts().empty());
    EXPECT_EQ(window.texts()[0], Msg(2012 + n)) << n;
  }
}

// --- with our real engine and a patch from its builder ----------------------

#if defined(VX_ENGINE_LIB) && defined(VXPATCH_EXE)

class RealEngineTest : public PatchEngineTest {
 protected:
  void SetUp() override {
    PatchEngineTest::SetUp();
    // The base class has installed the test engine under the same name; this copy replaces it, so
    // the order of the two steps matters.
    InstallEngine(VX_ENGINE_LIB);
    // Two releases of a small game: one file changed, one added, one kept.
    for (const char* side : {"old", "new"}) {
      fs::create_directories(scratch_ + "/" + side + "/data");
    }
    WriteTree("old", "vxm2main.exe", Payload(300000, 1));
    // The new release is the old bytes with a short tail, so the two sides share all 300000
    // leading bytes and differ in length.
    WriteTree("new", "vxm2main.exe", Payload(300000, 1) + "the new release's extra code");
    WriteTree("old", "data/rules.2da", "rules 1\n");
    WriteTree("new", "data/rules.2da", "rules 1\n");
    WriteTree("new", "data/added.txt", "a file new in this release\n");
    const std::string log = scratch_ + "/build.log";
    // The paths are in single quotes so that the shell takes blanks literally. The builder's
    // output goes to a log, and the function below reads it only when the assertion fails, to show
    // why the build failed.
    ASSERT_EQ(testing::Shell("'" VXPATCH_EXE "' build '" + scratch_ + "/old' '" + scratch_ +
                             "/new' '" + root_ + "/update.rtp' > '" + log + "' 2>&1"),
              0)
        << [&] {
             std::string text;
             platform::ReadWholeFile(log, &text);
             return text;
           }();
    // The game folder gets the old release. It has no added.txt, which only the patch can bring.
    Put("vxm2main.exe", Payload(300000, 1));
    Put("data/rules.2da", "rules 1\n");
  }

  // Makes bytes that look random but depend only on size and seed. The tests can therefore compute
  // the expected contents again and need no stored copy.
  static std::string Payload(size_t size, int seed) {
    std::string bytes(size, '\0');
    uint32_t state = 2463534242u + static_cast<uint32_t>(seed);
    for (char& c : bytes) {
      // Each shift and exclusive-or step feeds the next, so their order is part of the result. The
      // state must not start at 0, or it would stay 0; the starting constant sees to that for the
      // seed used here.
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      c = static_cast<char>(state);
    }
    return bytes;
  }
  void WriteTree(const std::string& side, const std::string& relative, const std::string& data) {
    ASSERT_TRUE(platform::WriteWholeFile(scratch_ + "/" + side + "/" + relative, data));
  }
};

TEST_F(RealEngineTest, ABuiltPatchBringsTheGameToTheNewRelease) {
  EXPECT_TRUE(HasPatchEngine());
  EXPECT_TRUE(ApplyPatch(g_install.InstallFolder, "update.rtp"));
  EXPECT_EQ(Read("vxm2main.exe"), Payload(300000, 1) + "the new release's extra code");
  EXPECT_EQ(Read("data/added.txt"), "a file new in this release\n");
  EXPECT_EQ(Read("data/rules.2da"), "rules 1\n");
  EXPECT_TRUE(window_.HasLine(Msg(2059), kWhite));
  EXPECT_FALSE(Exists("update.rtp"));
  EXPECT_EQ(window_.titles.back(), "VXUpdate - 100% " + Msg(2124));
  ProgressNumbers overall = window_.Progress(ProgressBar::kOverall);
  // Without this check the next one would also pass for a bar that never moved, with 0 of 0.
  EXPECT_GT(overall.maximum, 0);
  EXPECT_EQ(overall.position, overall.maximum);
}

TEST_F(RealEngineTest, AFileWithUnexpectedContentsStopsThePatchAndIsNamed) {
  // This text has 20 characters, the size expected in message 2142 below.
  Put("vxm2main.exe", "someone else's build");
  EXPECT_FALSE(ApplyPatch(g_install.InstallFolder, "update.rtp"));
  EXPECT_TRUE(window_.HasLine(Msg(2048), kRed));
  EXPECT_TRUE(window_.HasLine(Msg(2142, "20"), kRed));
  EXPECT_EQ(Read("vxm2main.exe"), "someone else's build");
  // The mismatch must leave the folder as it was: the foreign file keeps its contents, and the new
  // release's extra file is not there.
  EXPECT_FALSE(Exists("data/added.txt"));
  EXPECT_TRUE(Exists("update.rtp"));
}

#endif

}  // namespace
}  // namespace vx
