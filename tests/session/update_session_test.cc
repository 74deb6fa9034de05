/*
 * Runs the update session with fake steps, keys and system, and checks which steps it takes, in
 * what order, and how it reports its end. Most tests call UpdateSessionThread directly, so the
 * session is over when the call returns and its records can be read at once. The button tests go
 * through OnUpdateClicked instead, which starts a worker they must wait for. The fake steps hand
 * out prepared answers and note each call, and their hooks let a test change flags, clock or
 * mutexes in the middle of a session. Results are read from the session status, the controls and
 * the window's lines.
 */
#include "session/update_session.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "network/server_contact.h"
#include "network/signed_files.h"
#include "platform/registry.h"
#include "records/installation_context.h"
#include "records/message_text.h"
#include "records/session_flags.h"
#include "session/entry.h"
#include "session/session_controls.h"
#include "tests/session/session_fakes.h"
#include "tests/support/time_scale.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

using platform::Hive;
using platform::Reg;

class UpdateSessionTest : public testing::UpdaterTest {
 protected:
  // The start-up sequence is not run here, so its outcome is set by hand: the install folder with
  // its closing backslash, as the steps receive it, and debug mode, without which the yellow debug
  // lines the tests look for would not be written.
  void SetUp() override {
    UpdaterTest::SetUp();
    MakeGameFolder();
    Reg().WriteText(Hive::kLocalMachine, kGameKey, "Location", root_);
    g_install.InstallFolder = root_ + "\\";
    g_session.DebugMode = true;
  }
  void SetSetting(const std::string& name, const std::string& value) {
    Reg().WriteText(Hive::kLocalMachine, g_install.UpdaterSettingsKey, name, value);
  }
  // A negative value writes nothing, so kMissing leaves the registry value absent, which the
  // session must treat differently from a stored 0.
  void SetAutodial(int value) {
    if (value >= 0) {
      Reg().WriteNumber(Hive::kCurrentUser, kAutodialKey, "EnableAutodial",
                        static_cast<uint32_t>(value));
    }
  }
  testing::FakeSteps steps_;
  testing::FakeKeys keys_;
  // Time stands still unless the session sleeps or a test calls Advance, so the waits cost no real
  // time and the time taken comes out exact.
  testing::ScriptedSystem system_;
};

// The connectivity decision and the self-update decision, as the session takes them.
enum Autodial { kMissing = -1, kOff = 0, kOn = 1 };
// One row of the decision table: first what the session finds, then what it must do. The row's
// expected result also settles the return value, the final controls and the "Done" line, so these
// have no columns of their own.
struct DecisionCase {
  const char* name;
  const char* internet_connect;  // the setting; nullptr: not set
  const char* ini;               // vxm.ini; nullptr: no file
  bool shift;
  bool connected;  // the connectivity test's answer
  bool local_patch;
  int autodial;
  bool self_update_succeeds;
  // expected:
  bool tests_connection;
  bool runs_self_update;
  bool patches;  // a game patch step runs
  bool patch_online;
  SessionResult result;
  const char* line;  // a debug line the decision writes
};

// The first four rows claim a connection by setting, by vxm.ini or by Shift, so the connectivity
// test is skipped although it would have said no. Without such a claim the test's answer counts,
// then a local patch, then the autodial value. For example, off-line with no local patch and
// autodial 0 ends at once, while autodial 1 still tries the self-update and goes on to an off-line
// patch step if that succeeds.
const DecisionCase kDecisions[] = {
    {"SettingAlwaysConnected", "1", nullptr, false, false, true, kMissing, true, false, true, true,
     true, SessionResult::kComplete,
     "User claims they are always connected, so we assume they are."},
    {"GameSettingsConnection", "0", "[Config]\nConnection=1\n", false, false, true, kMissing, true,
     false, true, true, true, SessionResult::kComplete,
     "User claims they are always connected, so we assume they are."},
    {"GameSettingsNamesWithoutCase", nullptr, "[config]\nCONNECTION = 1\n", false, false, false,
     kMissing, true, false, true, true, true, SessionResult::kComplete,
     "User claims they are always connected, so we assume they are."},
    {"ShiftHeld", "0", "[Config]\nConnection=0\n", true, false, true, kOff, true, false, true, true,
     true, SessionResult::kComplete,
     "User claims they are always connected, so we assume they are."},
    {"ConnectedNoLocalPatch", nullptr, nullptr, false, true, false, kMissing, true, true, true,
     true, true, SessionResult::kComplete,
     "PatchUpdateAutopatcher returned success. Connection Detected. No local patch file."},
    {"ConnectedSelfUpdateFails", nullptr, nullptr, false, true, false, kMissing, false, true, true,
     false, false, SessionResult::kStepFailed,
     "PatchUpdateAutopatcher returned failure. Connection Detected. No local patch file."},
    {"ConnectedWithLocalPatch", nullptr, nullptr, false, true, true, kOff, true, true, false, true,
     true, SessionResult::kComplete, "User is connected."},
    {"NotConnectedWithLocalPatch", nullptr, nullptr, false, false, true, kOff, true, true, false,
     true, false, SessionResult::kComplete, "User is not connected."},
    {"NotConnectedAutodialOff", nullptr, nullptr, false, false, false, kOff, true, true, false,
     false, false, SessionResult::kNotConnected, "User's autodialer is disabled."},
    {"NotConnectedAutodialUnreadable", nullptr, nullptr, false, false, false, kMissing, true, true,
     true, true, false, SessionResult::kComplete, "Unable to detect user's autodialer setting."},
    {"AutodialUnreadableSelfUpdateFails", nullptr, nullptr, false, false, false, kMissing, false,
     true, true, false, false, SessionResult::kNotConnected, "PatchUpdateAutopatcher failed."},
    {"NotConnectedAutodialOn", nullptr, nullptr, false, false, false, kOn, true, true, true, true,
     false, SessionResult::kComplete, "User's autodialer is enabled."},
    {"AutodialOnSelfUpdateFails", nullptr, nullptr, false, false, false, kOn, false, true, true,
     false, false, SessionResult::kNotConnected,
     "PatchUpdateAutopatcher returned failure. Not connected. No local patch file."},
};

class SessionDecisionTest : public UpdateSessionTest,
                            public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(SessionDecisionTest, FollowsTheTable) {
  const DecisionCase& c = GetParam();
  if (c.internet_connect) SetSetting("Internet Connect", c.internet_connect);
  if (c.ini) Put("vxm.ini", c.ini);
  keys_.shift = c.shift;
  steps_.connected = c.connected;
  steps_.local_patch = c.local_patch;
  steps_.self_update = c.self_update_succeeds;
  SetAutodial(c.autodial);

  // Runs on the test's own thread, so everything below reads finished results. The return value is
  // 1 for a complete session and 0 for any other end.
  int ended = UpdateSessionThread(window_);

  EXPECT_EQ(steps_.Called("connectivity"), c.tests_connection);
  EXPECT_EQ(steps_.Called("self-update"), c.runs_self_update);
  // Must stop the test on a mismatch, because the next check reads the first entry.
  ASSERT_EQ(steps_.patch_calls.size(), c.patches ? 1u : 0u);
  if (c.patches) {
    EXPECT_EQ(steps_.patch_calls[0].connected, c.patch_online);
  }
  // The content step runs exactly when the session counted as on-line.
  EXPECT_EQ(steps_.Called("content"), c.patches && c.patch_online);
  EXPECT_TRUE(window_.HasLine(c.line, kYellow));
  EXPECT_EQ(CurrentSessionStatus().result, c.result);
  const bool complete = c.result == SessionResult::kComplete;
  EXPECT_EQ(ended, complete ? 1 : 0);
  // Only a complete session ends in the finished state. After any other result in the table the
  // controls go back to idle.
  EXPECT_EQ(CurrentSessionControls(),
            complete ? SessionControlsState::kFinished : SessionControlsState::kIdle);
  EXPECT_EQ(window_.HasLine("Done", kGreen), complete);
  if (c.runs_self_update) {
    EXPECT_EQ(steps_.self_update_folder, root_ + "\\");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SessionDecisionTest, ::testing::ValuesIn(kDecisions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateSessionTest, AStepThatFailsAfterACancelEndsAsAborted) {
  // The flag is set inside the step, as a cancel during a running patch would do. The same failed
  // step without the flag ends as kStepFailed, so the abort has to be looked at before the failure
  // is classed.
  steps_.during_patch = [] { g_session.AbortRequested = true; };
  steps_.patches = {{false, false}};
  EXPECT_EQ(UpdateSessionThread(window_), 0);
  EXPECT_TRUE(window_.HasLine("PatchUpdateGame failed.", kYellow));
  EXPECT_EQ(CurrentSessionStatus().result, SessionResult::kAborted);
  EXPECT_EQ(CurrentSessionControls(), SessionControlsState::kIdle);
  EXPECT_FALSE(steps_.Called("content"));
}

// A launcher must tell "off-line" (no patch server reached at all) from a
// step that failed after a server answered.
TEST_F(UpdateSessionTest, AFailedStepCountsAsNotConnectedOnlyWhenNoServerAnswered) {
  // The contacts are counted for one session at a time. The third case follows one in which a
  // server answered, and it would end as kStepFailed if that answer were still counted. The last
  // case shows that no answer alone is not enough: with nothing tried, the step simply failed.
  const struct {
    const char* name;
    bool in_self_update;  // else in the patch step
    int tried, answered;
    SessionResult result;
  } kCases[] = {
      {"SelfUpdateReachedNoServer", true, 2, 0, SessionResult::kNotConnected},
      {"SelfUpdateAfterAnAnswer", true, 2, 1, SessionResult::kStepFailed},
      {"PatchReachedNoServer", false, 3, 0, SessionResult::kNotConnected},
      {"PatchAfterAnAnswer", false, 3, 1, SessionResult::kStepFailed},
      {"PatchTriedNoServer", false, 0, 0, SessionResult::kStepFailed},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto contact = [&c] {
      for (int i = 0; i < c.tried; ++i) NoteServerTried();
      for (int i = 0; i < c.answered; ++i) NoteServerAnswered();
    };
    // The chosen step is the one that both makes the contacts and fails. When the self-update is
    // the one to fail, the patch step is not reached.
    steps_.self_update = !c.in_self_update;
    steps_.during_self_update = c.in_self_update ? std::function<void()>(contact) : nullptr;
    steps_.during_patch = c.in_self_update ? nullptr : std::function<void()>(contact);
    // Filled again for every case, since a patch step takes its answer out of the queue and an
    // empty queue answers with success.
    steps_.patches = {{false, false}};
    // The window is shared by all the cases, so the line is counted before and after each session
    // and the difference is what that session wrote.
    auto said = [this] {
      auto texts = window_.texts();
      return std::count(texts.begin(), texts.end(), "No patch server could be reached.");
    };
    const auto before = said();
    EXPECT_EQ(UpdateSessionThread(window_), 0);
    EXPECT_EQ(CurrentSessionStatus().result, c.result);
    EXPECT_EQ(said() - before, c.result == SessionResult::kNotConnected ? 1 : 0);
  }
}

TEST_F(UpdateSessionTest, APatchChainRunsEveryStepWithTheVersionReadAgain) {
  steps_.versions = {"1.10.1115", "1.12.1295", "1.13.1400", "1.14.1500"};
  // The second value of each pair says whether another patch follows, so the chain runs three
  // steps and stops at the false. Each version read takes the next text from the queue, so the
  // checks below also prove exactly one read ahead of each step.
  steps_.patches = {{true, true}, {true, true}, {true, false}};
  EXPECT_EQ(UpdateSessionThread(window_), 1);
  ASSERT_EQ(steps_.patch_calls.size(), 3u);
  EXPECT_EQ(steps_.patch_calls[0].version, "1.10.1115");
  EXPECT_EQ(steps_.patch_calls[1].version, "1.12.1295");
  EXPECT_EQ(steps_.patch_calls[2].version, "1.13.1400");
  EXPECT_EQ(steps_.patch_calls[2].folder, root_ + "\\");
  auto texts = window_.texts();
  auto done = std::find(texts.begin(), texts.end(), "Done");
  // If the line is missing, the search gives the end of the list, which is not before "Done", so
  // the order check fails in that case as well.
  auto time = std::find(texts.begin(), texts.end(), "Time taken to patch game 0:00:00");
  ASSERT_NE(done, texts.end());
  EXPECT_LT(time, done);
}

TEST_F(UpdateSessionTest, AFailedPatchStepEndsInIdleWithoutContent) {
  // The first step succeeds and asks for more, so the failure comes in the middle of a chain: two
  // calls, no content step and no "Done".
  steps_.patches = {{true, true}, {false, false}};
  EXPECT_EQ(UpdateSessionThread(window_), 0);
  EXPECT_EQ(steps_.patch_calls.size(), 2u);
  EXPECT_TRUE(window_.HasLine("PatchUpdateGame failed.", kYellow));
  EXPECT_FALSE(window_.HasLine("Done"));
  EXPECT_FALSE(steps_.Called("content"));
  EXPECT_EQ(CurrentSessionStatus().result, SessionResult::kStepFailed);
}

TEST_F(UpdateSessionTest, OnlyAVersionBeginningWith095IsRestored) {
  // The second version holds 0.95 too, but not at its beginning, so a search anywhere in the text
  // would wrongly restore it.
  for (const char* version : {"0.95.1", "1.0.95"}) {
    SCOPED_TRACE(version);
    // The fake keeps its records from one round to the next, so both lists are emptied to let the
    // checks see this session alone.
    steps_.calls.clear();
    steps_.patch_calls.clear();
    // The second text is reached only by a new read. After a restore the patch step must get
    // 1.10.1115, which proves that the version was read again, while 1.0.95 must be passed on as
    // first read.
    steps_.versions = {version, "1.10.1115"};
    steps_.restore = true;
    UpdateSessionThread(window_);
    const bool restores = std::string(version) == "0.95.1";
    EXPECT_EQ(steps_.Called("restore"), restores);
    ASSERT_EQ(steps_.patch_calls.size(), 1u);
    EXPECT_EQ(steps_.patch_calls[0].version, restores ? "1.10.1115" : version);
  }
}

// Without a publisher key the session says once that nothing was checked; a
// session that the restart through the stub continues said so before the
// restart, and a later session of the same process says so again.
TEST_F(UpdateSessionTest, TheNoKeyNoticeShowsOnceASessionTheRestartIncluded) {
  // With the patch step's note this makes three notes in one session, across two steps, of which
  // the window may show one at most.
  steps_.during_self_update = [] {
    NoteNothingChecked();
    NoteNothingChecked();
  };
  steps_.during_patch = [] { NoteNothingChecked(); };
  // The order of the cases matters. The null tail parses no command line, so it stands for a
  // second session in the process that was started with "success -auto", and the notice is due
  // again. A tail that reports a failed restart also continues a session, so it stays silent too.
  struct Case {
    const char* tail;  // the command tail the session's process was started with
    int notices;
  } cases[] = {{"", 1}, {"success -auto", 0}, {nullptr, 1}, {"failure1", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail ? c.tail : "(the same process again)");
    if (c.tail) ParseCommandLine("vxupdate.exe", c.tail);
    // A new window for each case, so that notices shown earlier are not counted again.
    testing::RecordingWindow window;
    UpdateSessionThread(window);
    const auto texts = window.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(),
                         "No publisher key is set, so no download's signature was checked."),
              c.notices);
  }
}

TEST_F(UpdateSessionTest, CtrlTurnsOnDebugModeForTheRestOfTheProcess) {
  // The fixture turns debug mode on, so it has to be cleared first for Ctrl to have an effect. The
  // yellow line shows that the key is read before the first patch step.
  g_session.DebugMode = false;
  keys_.ctrl = true;
  UpdateSessionThread(window_);
  EXPECT_TRUE(g_session.DebugMode);
  EXPECT_TRUE(window_.HasLine("PatchUpdateGame starting for the first time...", kYellow));
}

TEST_F(UpdateSessionTest, TimeTakenIsFilledInOnePass) {
  // Part seconds are dropped, not rounded: 249999 ms is 249 whole seconds, hence 0:04:09. The last
  // row is 40271 seconds, which is 11 hours, 11 minutes and 11 seconds, so the same digits must
  // come out right in all three places.
  const struct {
    uint64_t ms;
    const char* text;
  } cases[] = {
      {0, "Time taken to patch game 0:00:00"},
      {75000, "Time taken to patch game 0:01:15"},
      {249999, "Time taken to patch game 0:04:09"},
      {3725000, "Time taken to patch game 1:02:05"},
      {1325000, "Time taken to patch game 0:22:05"},  // minutes 22 stay minutes
      {40271000, "Time taken to patch game 11:11:11"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeTakenText(c.ms), c.text) << c.ms;

  // The clock moves only inside the patch step, by 249 seconds, so the line proves that the step's
  // time lies within what is measured.
  steps_.during_patch = [this] { system_.Advance(249000); };
  UpdateSessionThread(window_);
  EXPECT_TRUE(window_.HasLine("Time taken to patch game 0:04:09", kGreen));
}

TEST_F(UpdateSessionTest, ContentGetsTheLanguageOfTheRegistryOrOfTheServersTalkTable) {
  Reg().WriteNumber(Hive::kLocalMachine, kGameKey, "Language", 2);
  UpdateSessionThread(window_);
  EXPECT_EQ(steps_.content_language, "German");

  // The registry still says 2, German, so French can only come from the talk table that is written
  // next. For a server the table has to win.
  g_install.ServerInstall = true;  // the talk table says French
  MakeGameFolder(1);
  UpdateSessionThread(window_);
  EXPECT_EQ(steps_.content_language, "French");
}

TEST_F(UpdateSessionTest, WithoutAnInstallFolderNoStepRuns) {
  // The folder set by the fixture is not enough to go on. The game's program, the registered
  // location and the updater's own folder are all taken away, so that a fresh search finds
  // nothing.
  std::filesystem::remove(root_ + "/vxm2main.exe");
  Reg().WriteText(Hive::kLocalMachine, kGameKey, "Location", "");
  SetOwnPath("/");  // no folder at all beside the updater
  EXPECT_EQ(UpdateSessionThread(window_), 0);
  EXPECT_TRUE(steps_.calls.empty());
  EXPECT_TRUE(window_.HasLine("The patch has been aborted", kRed));
  EXPECT_EQ(CurrentSessionControls(), SessionControlsState::kIdle);
}

TEST_F(UpdateSessionTest, InternalModeWaitsForTheGameMutexAndGivesUpAfterNineWaits) {
  g_session.InternalMode = true;
  // Held for the whole test, so no wait can succeed. Nine sleeps of 500 ms add up to 4.5 seconds
  // on the test's clock before the session gives up.
  auto held = platform::Sys().CreateNamedMutex(kGameMutexName, true);
  ASSERT_TRUE(held.handle && held.handle->Owned());
  EXPECT_EQ(UpdateSessionThread(window_), 0);
  EXPECT_EQ(system_.sleeps(), std::vector<uint32_t>(9, 500));
  ASSERT_EQ(window_.boxes().size(), 1u);
  EXPECT_EQ(window_.boxes()[0].caption, "Vexmoor 2 patching system");
  EXPECT_FALSE(steps_.Called("patch"));
  EXPECT_EQ(CurrentSessionStatus().result, SessionResult::kGameRunning);
  EXPECT_EQ(CurrentSessionControls(), SessionControlsState::kIdle);
  // Neither mutex may stay behind after the session gives up, or the updater itself would keep the
  // game from starting cleanly afterwards.
  EXPECT_FALSE(g_session.GameMutex);
  EXPECT_FALSE(g_session.ToolsetMutex);
}

TEST_F(UpdateSessionTest, InternalModeGoesOnOnceTheGameLetsGo) {
  g_session.InternalMode = true;
  auto held = platform::Sys().CreateNamedMutex(kGameMutexName, true);
  // Lets go of the mutex after the third sleep. The session must notice it on its next try, so
  // exactly three sleeps are recorded and no box is shown.
  system_.after_sleep = [&](int number) {
    if (number == 3) held.handle.reset();
  };
  // Starts false, so the check also fails if the patch step is not run. The mutexes have to be
  // looked at inside the step, because the session closes them when it ends.
  bool owned_while_patching = false;
  steps_.during_patch = [&] {
    owned_while_patching = g_session.GameMutex && g_session.GameMutex->Owned() &&
                           g_session.ToolsetMutex && g_session.ToolsetMutex->Owned();
  };
  EXPECT_EQ(UpdateSessionThread(window_), 1);
  EXPECT_EQ(system_.sleeps().size(), 3u);
  EXPECT_TRUE(owned_while_patching);
  EXPECT_TRUE(window_.boxes().empty());
  // Closed at the end of the session.
  EXPECT_FALSE(g_session.GameMutex);
}

// The toolset alone holding its mutex stops the session too, without the
// game mutex's waits.
TEST_F(UpdateSessionTest, InternalModeStopsWhenOnlyTheToolsetHoldsItsMutex) {
  g_session.InternalMode = true;
  // The game's mutex is left free, so the session does not wait for it. Both mutexes must still be
  // gone at the end, including any the session got before it met the toolset's.
  auto held = platform::Sys().CreateNamedMutex(kToolsetMutexName, true);
  ASSERT_TRUE(held.handle && held.handle->Owned());
  EXPECT_EQ(UpdateSessionThread(window_), 0);
  EXPECT_TRUE(system_.sleeps().empty());
  ASSERT_EQ(window_.boxes().size(), 1u);
  EXPECT_EQ(window_.boxes()[0].text, GetBaseMessageText(2137));
  EXPECT_FALSE(steps_.Called("patch"));
  EXPECT_EQ(CurrentSessionStatus().result, SessionResult::kGameRunning);
  EXPECT_FALSE(g_session.GameMutex);
  EXPECT_FALSE(g_session.ToolsetMutex);
}

// The game starts after a complete session only: one that failed in auto
// mode, at the self-update or at a patch step, starts nothing.
TEST_F(UpdateSessionTest, AFailedSessionInAutoModeStartsNothing) {
  // These two settings ask for the game to be started after the update, so an empty list of starts
  // is due to the failure and not to a session that had nothing to start.
  g_session.AutoMode = true;
  g_session.InternalLaunchKind = LaunchKind::kInternal;
  for (bool self_update_fails : {true, false}) {
    SCOPED_TRACE(self_update_fails ? "self-update" : "patch step");
    steps_.self_update = !self_update_fails;
    // Used only in the second round, where the self-update succeeds and the patch step is reached.
    steps_.patches = {{false, false}};
    EXPECT_EQ(UpdateSessionThread(window_), 0);
    EXPECT_TRUE(system_.starts().empty());
    EXPECT_FALSE(steps_.Called("patch list"));
    EXPECT_FALSE(window_.HasLine("Starting Game..."));
  }
}

class UpdateButtonTest : public UpdateSessionTest {
 protected:
  // The click starts the session on another thread, so the tests wait here before they read the
  // fakes' records. It also keeps the fixture alive until the worker is done with them.
  SessionStatus WaitForTheWorker() {
    SessionStatus status = CurrentSessionStatus();
    testing::WaitUntil([&] { return !(status = WaitForSessionStatus(status, 20)).running; },
                       std::chrono::seconds(10), std::chrono::milliseconds(0));
    return status;
  }
};

TEST_F(UpdateButtonTest, StartsTheWorkerAfterGivingUpTheMutexes) {
  Put("utils/vxm2stub.exe", "the stub");
  // Takes the mutexes as a normal start does, so that the click has something to release. The two
  // debug lines and the empty handle below show that it did.
  CreateInstanceMutexes();
  g_session.GameMutexExisted = true;  // as after a start beside a running game
  ASSERT_TRUE(OnUpdateClicked(window_));
  SessionStatus status = WaitForTheWorker();
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.ended, 1);
  EXPECT_EQ(status.result, SessionResult::kComplete);
  EXPECT_TRUE(window_.HasLine("Released mutex 1", kYellow));
  EXPECT_TRUE(window_.HasLine("Released mutex 2", kYellow));
  EXPECT_FALSE(g_session.GameMutex);
  EXPECT_FALSE(g_session.GameMutexExisted);
  // The click also makes the folders the session works with, under the game folder and not under
  // the current one.
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/temp"));
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/utils/vxupdateskins"));
  // Another process can take the game mutex now.
  auto other = platform::Sys().CreateNamedMutex(kGameMutexName, true);
  EXPECT_FALSE(other.already_existed);
}

TEST_F(UpdateButtonTest, WithoutATempFolderNoSessionStarts) {
  // A plain file of the same name makes creating the folder fail. The click then has to report the
  // end itself, since no worker is started: the status already says kStepFailed and the window may
  // be closed again.
  Put("temp", "a file where the folder should be");
  EXPECT_FALSE(OnUpdateClicked(window_));
  EXPECT_TRUE(window_.HasLine("Unable to create directory: temp", kRed));
  EXPECT_TRUE(window_.HasLine("The patch has been aborted", kRed));
  EXPECT_EQ(CurrentSessionControls(), SessionControlsState::kIdle);
  EXPECT_TRUE(g_session.CloseAllowed);
  SessionStatus status = CurrentSessionStatus();
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.result, SessionResult::kStepFailed);
  EXPECT_TRUE(steps_.calls.empty());
}

TEST_F(UpdateButtonTest, ClearsAnEarlierAbortAndRunsTheControlsThroughRunning) {
  // Left from an earlier cancel. If the click did not clear it, the new session would start out as
  // aborted and could not reach the finished state.
  g_session.AbortRequested = true;
  bool running_while_patching = false;
  // Runs on the worker's thread in the middle of the session, the one moment when the controls
  // must say running and closing must be refused. The result is read only after the worker has
  // ended.
  steps_.during_patch = [&] {
    running_while_patching =
        CurrentSessionControls() == SessionControlsState::kRunning && !g_session.CloseAllowed;
  };
  ASSERT_TRUE(OnUpdateClicked(window_));
  WaitForTheWorker();
  EXPECT_TRUE(running_while_patching);
  EXPECT_EQ(CurrentSessionControls(), SessionControlsState::kFinished);
  EXPECT_EQ(window_.cancel_caption, "Close");
  EXPECT_FALSE(window_.update_enabled);
}

}  // namespace
}  // namespace vx
