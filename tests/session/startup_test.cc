/*
 * Runs the whole start-up sequence against a made-up game folder, registry and window, then checks
 * what it leaves behind: the installation record, the session flags, the registry values and the
 * window's lines and controls. The first group covers finding the game, its language and its write
 * access, and it runs in the test's own thread. The tests built on StartupEndTest cover the end of
 * the sequence, where a window may be told to close or a session may start by itself. That session
 * runs on a worker, so those tests wait for it before they look at its steps. The install record
 * and the session flags are globals, so a test that runs the sequence twice has to mind what the
 * first run left in them.
 */
#include "session/startup.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/version_resource.h"
#include "records/installation_context.h"
#include "records/session_flags.h"
#include "session/session_controls.h"
#include "session/update_session.h"
#include "tests/session/session_fakes.h"
#include "tests/support/fake_versions.h"
#include "tests/support/time_scale.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

using platform::Hive;
using platform::Reg;

class StartupTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    // The two parts are joined by the code under test: "1.23" and "1765" become the game version
    // 1.23.1765, and the updater's own 1, 0, 3, 0 is shown as 1.03.
    versions_.Game("vxm2main.exe", "1.23", "1765");
    versions_.Fixed("vxupdate.exe", 1, 0, 3, 0);
  }
  // The read's own result is dropped and the value starts empty, so an expected "" does not tell a
  // missing value from one stored as empty text.
  std::string Text(const std::string& key, const std::string& name) {
    std::string value;
    Reg().ReadText(Hive::kLocalMachine, key, name, 259, &value);
    return value;
  }
  const std::string kSettings = std::string(kGameKey) + "\\VXUpdate";
  testing::FakeVersions versions_;
};

TEST_F(StartupTest, AnInstalledGameIsFoundAndSummarised) {
  MakeGameFolder(0);
  Put("logs/.keep", "");
  Reg().WriteText(Hive::kLocalMachine, kGameKey, "Location", root_);
  StartupResult result = RunStartupSequence(window_);
  EXPECT_FALSE(result.close_requested);
  EXPECT_FALSE(result.packaged_build);
  EXPECT_EQ(g_install.InstallFolder, root_ + "\\");
  EXPECT_EQ(g_install.GameVersion, "1.23.1765");
  EXPECT_EQ(g_install.LanguageId, 0);
  EXPECT_EQ(g_install.LanguageName, "English");
  EXPECT_TRUE(g_install.HasWriteAccess);
  EXPECT_EQ(window_.title, "VXUpdate - Your game version is: 1.23.1765 English");
  EXPECT_EQ(window_.status_line, "Your game version is: 1.23.1765 English\r\n");
  EXPECT_TRUE(window_.HasLine("Your game version is: 1.23.1765 English\r\n", kWhite));
  EXPECT_EQ(window_.version_line, "VXUpdate Version: 1.03");
  EXPECT_EQ(window_.update_caption, "Update");
  EXPECT_EQ(window_.cancel_caption, "Close");
  EXPECT_TRUE(window_.update_enabled);
  // Closing is allowed again here because the sequence has ended and no session was started.
  EXPECT_TRUE(g_session.CloseAllowed);
  // Defaults written, the write test's value removed, the language stored.
  EXPECT_EQ(Text(kSettings, "Ping Timeout"), "1000");
  EXPECT_EQ(Text(kSettings, "Debug"), "0");
  EXPECT_EQ(Text(kSettings, "Internet Connect"), "0");
  EXPECT_EQ(Text(kSettings, ".temp"), "");
  // Starts at 99 so that the 0 checked below can only have come from the registry, not from the
  // variable's first value.
  uint32_t language = 99;
  EXPECT_TRUE(Reg().ReadNumber(Hive::kLocalMachine, kGameKey, "Language", &language));
  EXPECT_EQ(language, 0u);
  EXPECT_FALSE(Exists("tempupdate"));
}

TEST_F(StartupTest, ServerInstallationUsesTheServerExecutableAndLeavesLocationAlone) {
  MakeGameFolder(1);
  // Taking vxm2.exe away, with no beta client files put in its place, is what makes this folder
  // count as a server. Its version then comes from vxm2server.exe, so the 1.23 set up for
  // vxm2main.exe must not appear.
  std::filesystem::remove(root_ + "/vxm2.exe");
  versions_.Game("vxm2server.exe", "1.30", "1800");
  RunStartupSequence(window_);
  EXPECT_TRUE(g_install.ServerInstall);
  EXPECT_EQ(g_install.GameVersion, "1.30.1800");
  // No Location was registered beforehand, and a server start must not add one. The beta client
  // below, which also starts without one, does get its folder stored.
  EXPECT_EQ(Text(kGameKey, "Location"), "");
  EXPECT_EQ(g_install.LanguageName, "French");
  EXPECT_EQ(g_install.LanguageOffset, 200);
}

TEST_F(StartupTest, BetaClientUsesItsKeyAndPointsTheAppPathAtTheClient) {
  MakeGameFolder();
  std::filesystem::remove(root_ + "/vxm2.exe");
  Put("vxclient.exe", "MZ");
  Put("vxm2toolsetlauncher.exe", "MZ");
  // The value names the program twice, once with its folder and once bare. Both names must change
  // to vxm2client.exe while the folder C:\Game stays as it is, even though the test's game lives
  // elsewhere.
  Reg().WriteText(Hive::kLocalMachine, kAppPathKey, "", "C:\\Game\\vxm2main.exe;vxm2main.exe");
  RunStartupSequence(window_);
  EXPECT_TRUE(g_install.BetaClient);
  EXPECT_EQ(g_install.GameRegistryKey, kBetaClientKey);
  EXPECT_EQ(Text(kAppPathKey, ""), "C:\\Game\\vxm2client.exe;vxm2client.exe");
  EXPECT_EQ(g_install.LanguageName, "beta");
  EXPECT_EQ(Text(kBetaClientKey, "Location"), root_);
}

TEST_F(StartupTest, UnusualTalkTableLanguagesAreUsedButNotStored) {
  MakeGameFolder(7);
  Reg().WriteText(Hive::kLocalMachine, kGameKey, "Location", root_);
  RunStartupSequence(window_);
  EXPECT_EQ(g_install.LanguageId, 7);
  // The read must fail: language 7 is taken for this run only, whereas language 0 in the first
  // test is written back to the registry.
  uint32_t stored = 42;
  EXPECT_FALSE(Reg().ReadNumber(Hive::kLocalMachine, kGameKey, "Language", &stored));
}

TEST_F(StartupTest, WithoutRegistryWriteAccessNothingIsWrittenAndUpdatingIsOff) {
  MakeGameFolder();
  Reg().WriteText(Hive::kLocalMachine, kGameKey, "Location", root_);
  // The test's machine registry is kept in this file, so Location has to be written before the
  // file is made read-only. From here on reads still work but the sequence's own writes fail.
  files_.SetReadOnly(scratch_ + "/machine.sqlite");
  RunStartupSequence(window_);
  EXPECT_FALSE(g_install.HasWriteAccess);
  EXPECT_TRUE(window_.HasLine(
      "Unable to update registry. You must be an administrator in order to update the game.",
      kRed));
  EXPECT_TRUE(window_.HasLine("The game is not installed. You must install the game!", kRed));
  EXPECT_EQ(CurrentSessionControls(), SessionControlsState::kFinished);
  EXPECT_FALSE(window_.update_enabled);
  // The default settings are missing too, which shows that the failed access test does not leave a
  // half-written set behind.
  EXPECT_EQ(Text(kSettings, "Ping Timeout"), "");
}

TEST_F(StartupTest, AnUnwritableGameFolderIsReported) {
  MakeGameFolder();
  Reg().WriteText(Hive::kLocalMachine, kGameKey, "Location", root_);
  // The sequence tries out the game folder by opening tempupdate there. Failing just that open
  // leaves the registry writable, so the folder's message is the one under test, followed by the
  // path that failed.
  files_.FailOpens("tempupdate", platform::FileErrorCause::kAccessDenied);
  g_session.DebugMode = true;  // cleared by the sequence itself
  RunStartupSequence(window_);
  EXPECT_FALSE(g_install.HasWriteAccess);
  EXPECT_TRUE(
      window_.HasLine("Unable to write to the game directory. You must be an "
                      "administrator in order to update the game.",
                      kRed));
  EXPECT_TRUE(window_.HasLine(root_ + "/tempupdate", kRed));
  EXPECT_EQ(CurrentSessionControls(), SessionControlsState::kFinished);
}

TEST_F(StartupTest, RestartResultsAndInstanceConflictsAreReported) {
  MakeGameFolder();
  g_session.RestartResult = 2071;
  g_session.GameMutexExisted = true;
  StartupResult result = RunStartupSequence(window_);
  // The result of the restart has to be the very first line, ahead of the version summary.
  EXPECT_EQ(window_.lines()[0].text, "The patching system was updated successfully.");
  EXPECT_EQ(window_.lines()[0].colour, kGreen);
  ASSERT_EQ(window_.boxes().size(), 1u);
  EXPECT_EQ(window_.boxes()[0].caption, "Vexmoor 2 patching system");
  EXPECT_TRUE(result.close_requested);

  // The flags outlive a run. Without this reset the running-game conflict of the first half would
  // still be set when the failed restart is tried.
  ResetSessionFlags();
  g_session.RestartResult = 2073;
  RunStartupSequence(window_);
  EXPECT_TRUE(window_.HasLine("Unable to backup existing vxupdate file.", kRed));
}

TEST_F(StartupTest, DebugOneMeansDebugModeAndEnglishAfterTheSummary) {
  MakeGameFolder(1);
  Reg().WriteText(Hive::kLocalMachine, kGameKey, "Location", root_);
  // The folder's talk table is French, which gives a language offset of 200 in the server test.
  // With Debug at "1" the offset ends at 0 instead.
  Reg().WriteText(Hive::kLocalMachine, kSettings, "Debug", "1");
  Reg().WriteText(Hive::kLocalMachine, kSettings, "Save Downloaded Patch Files", "1");
  RunStartupSequence(window_);
  EXPECT_TRUE(g_session.DebugMode);
  EXPECT_EQ(g_install.LanguageOffset, 0);
  EXPECT_TRUE(g_session.SaveDownloadedPatchFiles);
}

TEST_F(StartupTest, NoGameAnywhereDisablesUpdating) {
  Put("vxm2.exe", "MZ");  // a client folder, but without the game's files
  RunStartupSequence(window_);
  EXPECT_TRUE(g_session.AbortRequested);
  EXPECT_EQ(CurrentSessionControls(), SessionControlsState::kFinished);
  EXPECT_TRUE(window_.HasLine(
      "SOFTWARE\\Corvane\\VXM 2\\Vexmoor\\Location registry value not found", kRed));
}

// A window that notes the start-up's calls of its own hooks, in order.
class HookWindow : public testing::RecordingWindow {
 public:
  std::vector<std::string> hooks;
  void RestoreWindowPlacement() override { hooks.push_back("placement"); }
  void ChooseStartupBackground() override { hooks.push_back("background"); }
  // Notes the flag as it stands at the moment of the call, so the order test also proves that the
  // flag is set before the links are refreshed and not after.
  void RefreshDynamicLinks() override {
    hooks.push_back(g_LinksNeedRefresh ? "links (flag set)" : "links");
  }
  // Notes the box among the hooks and then hands it to the base class, which still records it and
  // supplies the answer.
  MessageBoxResult ShowMessageBox(std::string_view text, std::string_view caption,
                                  MessageBoxButtons buttons, MessageBoxIcon icon) override {
    hooks.push_back("box " + std::string(caption));
    return RecordingWindow::ShowMessageBox(text, caption, buttons, icon);
  }
};

class StartupEndTest : public StartupTest {
 protected:
  // Gives each of these tests a registered, complete game, so that the sequence gets past its
  // checks and reaches its last steps.
  void SetUp() override {
    StartupTest::SetUp();
    MakeGameFolder();
    Reg().WriteText(Hive::kLocalMachine, kGameKey, "Location", root_);
  }
  // Each wait is given the status seen last and stores the new one, so the value returned is the
  // latest seen, whether the worker ended or the ten seconds ran out. A test that starts a session
  // must call this before it ends, since the worker uses the fakes that the fixture owns.
  SessionStatus WaitForTheWorker() {
    SessionStatus status = CurrentSessionStatus();
    testing::WaitUntil([&] { return !(status = WaitForSessionStatus(status, 20)).running; },
                       std::chrono::seconds(10), std::chrono::milliseconds(0));
    return status;
  }
  testing::FakeSteps steps_;
  testing::FakeKeys keys_;
};

TEST_F(StartupEndTest, PlacementBackgroundRestartCheckAndLinksComeInOrder) {
  HookWindow window;
  // A file of this name in the game folder makes the sequence ask for a restart of the computer.
  // The links are still refreshed after the box, and only then is the window closed.
  Put("RTP00001", "left by the last patch");
  StartupResult result = RunStartupSequence(window);
  EXPECT_EQ(window.hooks,
            (std::vector<std::string>{"placement", "background",
                                      "box You must restart your computer before patching again.",
                                      "links (flag set)"}));
  EXPECT_TRUE(result.close_requested);
  EXPECT_EQ(result.close_reason, StartupClose::kPendingRestart);
  EXPECT_TRUE(window.ended);
}

TEST_F(StartupEndTest, AfterASuccessfulSelfUpdateTheSessionStartsByItself) {
  HookWindow window;
  g_session.RestartResult = 2071;
  StartupResult result = RunStartupSequence(window);
  EXPECT_TRUE(result.session_started);
  EXPECT_FALSE(result.close_requested);
  // The background is not chosen again after the restart.
  EXPECT_EQ(window.hooks, (std::vector<std::string>{"placement", "links (flag set)"}));
  SessionStatus status = WaitForTheWorker();
  EXPECT_EQ(status.result, SessionResult::kComplete);
  EXPECT_TRUE(steps_.Called("patch"));
}

TEST_F(StartupEndTest, AutoModeStartsTheSessionUnlessUpdatingIsImpossible) {
  g_session.AutoMode = true;
  EXPECT_TRUE(RunStartupSequence(window_).session_started);
  WaitForTheWorker();

  // Sets the count of ended sessions back to 0, so that the last check sees only the second run.
  // Auto mode is not set again, because the flag from the first run still holds.
  ResetSessionStatus();
  files_.SetReadOnly(scratch_ + "/machine.sqlite");
  EXPECT_FALSE(RunStartupSequence(window_).session_started);
  EXPECT_EQ(CurrentSessionStatus().ended, 0);
}

TEST_F(StartupEndTest, AWindowClosedForAnotherInstanceStartsNoSession) {
  g_session.AutoMode = true;
  g_session.GameMutexExisted = true;
  StartupResult result = RunStartupSequence(window_);
  EXPECT_EQ(result.close_reason, StartupClose::kInstanceRunning);
  EXPECT_TRUE(result.close_requested);
  EXPECT_FALSE(result.session_started);
  // The patch list is written even though no session starts. Reading the calls without a lock is
  // fine here, as no worker was started that could add to them.
  EXPECT_TRUE(steps_.calls == std::vector<std::string>{"patch list"});
}

}  // namespace
}  // namespace vx
