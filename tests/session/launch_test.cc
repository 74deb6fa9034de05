/*
 * Checks what the launch code starts when a session ends or the window is asked to close. Each
 * test sets flags in g_session or g_install, calls LaunchGameAfterSession or OnCloseRequested,
 * then reads what the fakes recorded: process starts, sleeps, step calls and window lines. The
 * controls state matters to a close request: in kIdle one request closes the window, while in
 * kRunning the first only sets AbortRequested and a second closes. So the tests set that state
 * before they send a request.
 */
#include "session/launch.h"

#include <gtest/gtest.h>

#include "records/installation_context.h"
#include "records/session_flags.h"
#include "session/session_controls.h"
#include "tests/session/session_fakes.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

using platform::StartMode;

class LaunchTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    g_session.DebugMode = true;
  }
  // A window that counts the close's tidy-up hooks.
  struct TidyWindow : testing::RecordingWindow {
    int placements = 0, links = 0;
    void SaveWindowPlacement() override { ++placements; }
    void ReleaseDynamicLinks() override { ++links; }
  };
  testing::FakeSteps steps_;
  testing::ScriptedSystem system_;
};

TEST_F(LaunchTest, TheInternalKindsStartTheLoaderThenTheGameInPlaceAfterTheirWait) {
  const struct {
    LaunchKind kind;
    std::vector<std::string> game_argv;
    bool running_line;
  } cases[] = {{LaunchKind::kInternal, {"vxm2.exe"}, true},
               {LaunchKind::kInternalDmc, {"vxm2.exe", "-dmc"}, false}};
  env_.SetEnv("VXUPDATE_WINDOWS_RUNNER", "my-runner");
  for (const auto& c : cases) {
    // Takes the place of the fixture's system_ for one pass, so starts and sleeps begin empty for
    // each case; system_ is put back when the pass ends.
    testing::ScriptedSystem system;
    testing::RecordingWindow window;
    g_session.InternalLaunchKind = c.kind;
    LaunchGameAfterSession();
    auto starts = system.starts();
    // Asserted rather than expected, because the lines below index both entries.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].program, "vxloader.exe");
    EXPECT_EQ(starts[0].argv, std::vector<std::string>{"vxloader.exe"});
    EXPECT_EQ(starts[0].mode, StartMode::kSeparate);
    EXPECT_EQ(starts[1].program, "vxm2.exe");
    EXPECT_EQ(starts[1].argv, c.game_argv);
    EXPECT_EQ(starts[1].mode, StartMode::kInPlace);
    EXPECT_EQ(starts[1].runner, "my-runner");
    EXPECT_EQ(system.sleeps(), std::vector<uint32_t>{2000});
    // The scripted clock moves only in Sleep, so equal stamps prove that no wait lies between the
    // two starts. With the clock beginning at 1000000 and one sleep of 2000, both read 1002000.
    EXPECT_EQ(starts[0].at, starts[1].at);  // the loader after the wait, not waited for
    EXPECT_EQ(window.HasLine("Running file: vxm2.exe", kYellow), c.running_line);
    // The fakes' in-place start fails, as exec does when it returns.
    EXPECT_TRUE(window.HasLine("vxm2.exe: File does not exist", kRed));
    EXPECT_TRUE(window.HasLine("Couldn't run vxm2.exe", kRed));
    EXPECT_EQ(window.texts()[0], "Starting Game...");
  }
  // steps_ outlives both passes, so its calls add up: one patch list for each launch.
  EXPECT_EQ(steps_.calls, (std::vector<std::string>{"patch list", "patch list"}));
}

TEST_F(LaunchTest, ABetaClientStartsTheClientAfterFiveSeconds) {
  g_install.BetaClient = true;
  g_session.InternalLaunchKind = LaunchKind::kInternal;
  // With the file in place the "does not exist" line must stay away, yet the start still fails,
  // because ScriptedSystem answers false to every in-place start. That separates the two messages.
  Put("vxm2client.exe", "MZ client");
  LaunchGameAfterSession();
  auto starts = system_.starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].argv, std::vector<std::string>{"vxm2client.exe"});
  EXPECT_EQ(starts[0].mode, StartMode::kInPlace);
  EXPECT_EQ(system_.sleeps(), std::vector<uint32_t>{5000});
  EXPECT_FALSE(window_.HasLine("vxm2client.exe: File does not exist"));
  EXPECT_TRUE(window_.HasLine("Couldn't run vxm2client.exe", kRed));
}

TEST_F(LaunchTest, PlainAutoModeStartsNothingAtTheEnd) {
  LaunchGameAfterSession();
  EXPECT_TRUE(system_.starts().empty());
  // InternalLaunchKind is left as the fixture set it up, and the launch then ends in this message
  // instead of a start.
  EXPECT_TRUE(window_.HasLine("Unknown spawnl process state.", kRed));
}

TEST_F(LaunchTest, ACloseRequestWithoutASessionClosesAndStartsTheLauncher) {
  TidyWindow window;
  g_session.LaunchOnClose = true;
  SetSessionControls(window, SessionControlsState::kIdle);
  OnCloseRequested(window);
  EXPECT_TRUE(window.ended);
  EXPECT_TRUE(WindowClosed());
  EXPECT_EQ(window.placements, 1);
  EXPECT_EQ(window.links, 1);
  // Closing writes the patch list too, not only the launch after a session.
  EXPECT_EQ(steps_.calls, std::vector<std::string>{"patch list"});
  auto starts = system_.starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].argv, std::vector<std::string>{"vxm2Launcher.exe"});
  EXPECT_EQ(starts[0].mode, StartMode::kDetached);
  // Closing again tidies up nothing more and starts no second launcher.
  OnCloseRequested(window);
  EXPECT_EQ(system_.starts().size(), 1u);
  EXPECT_EQ(window.placements, 1);
}

TEST_F(LaunchTest, DuringASessionTheFirstRequestAbortsAndTheSecondCloses) {
  TidyWindow window;
  SetSessionControls(window, SessionControlsState::kRunning);
  OnCloseRequested(window);
  EXPECT_TRUE(g_session.AbortRequested);
  EXPECT_FALSE(window.ended);
  EXPECT_EQ(window.cancel_caption, "Cancel");
  EXPECT_TRUE(steps_.calls.empty());
  OnCloseRequested(window);
  EXPECT_TRUE(window.ended);
  EXPECT_TRUE(system_.starts().empty());  // no -launch
}

TEST_F(LaunchTest, AfterAnAbortedSessionEndsInIdleOneRequestCloses) {
  TidyWindow window;
  SetSessionControls(window, SessionControlsState::kRunning);
  OnCloseRequested(window);
  SetSessionControls(window, SessionControlsState::kIdle);  // the session noticed
  EXPECT_EQ(window.cancel_caption, "Close");
  // With the flag cleared, only the idle state can explain why the next request closes at once
  // instead of asking for another abort.
  g_session.AbortRequested = false;  // as a new press of Update would
  OnCloseRequested(window);
  EXPECT_TRUE(window.ended);
}

}  // namespace
}  // namespace vx
