/*
 * Checks how the updater starts: words on the command line become session flags, two named mutexes
 * mark a running instance, and RunUpdater ties these steps to a window callback. Sockets start
 * first, then the command line and the mutexes follow, the callback runs, and the mutexes are
 * released. Results are read from the global g_session, so whatever holds only while the window
 * runs has to be sampled inside the callback. One test starts the real program as a second process
 * to see the mutexes work between processes.
 */
#include "session/entry.h"

#include <gtest/gtest.h>

#include "platform/system.h"
#include "records/session_flags.h"
#include "tests/support/forwarding_system.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

using testing::Shell;
using testing::UpdaterTest;

class EntryTest : public UpdaterTest {};

// One row gives the program name, the rest of the command line, and the flags expected after
// parsing both.
struct CommandCase {
  const char* arg0;
  const char* tail;
  int restart;
  bool launch, autoMode, internal;
  LaunchKind kind;
};

TEST_F(EntryTest, CommandLinesSetTheFlagsTheirWordsName) {
  // The tail yields at most two words, compared without regard to case. In "x -launch y" the
  // second is "-launch y", which matches nothing, while the blanks around "-launch" in the
  // failure3 row are trimmed. With two result words the first listed row value stands: "success
  // failure1" gives 2071. -auto also turns launching on, and -internal counts only as the program
  // name.
  const CommandCase cases[] = {
      {"vxupdate.exe", "", 0, false, false, false, LaunchKind::kNone},
      {"vxupdate.exe", "-auto success", 2071, true, true, false, LaunchKind::kNone},
      {"vxupdate.exe", "success -auto", 2071, true, true, false, LaunchKind::kNone},
      {"vxupdate.exe", "SUCCESS", 2071, false, false, false, LaunchKind::kNone},
      {"vxupdate.exe", "success2", 0, false, false, false, LaunchKind::kNone},
      {"vxupdate.exe", "success failure1", 2071, false, false, false, LaunchKind::kNone},
      {"vxupdate.exe", "failure1 failure3", 2072, false, false, false, LaunchKind::kNone},
      {"vxupdate.exe", "junk failure2", 2073, false, false, false, LaunchKind::kNone},
      {"vxupdate.exe", "failure3   -launch  ", 2074, true, false, false, LaunchKind::kNone},
      // The tail is split at its first blank, even a leading one.
      {"vxupdate.exe", " failure3 -launch", 0, false, false, false, LaunchKind::kNone},
      {"vxupdate.exe", "-internal", 0, false, false, false, LaunchKind::kNone},
      {"-internal", "", 0, true, true, true, LaunchKind::kInternal},
      {"-INTERNALDMC", "success", 2071, true, true, true, LaunchKind::kInternalDmc},
      {"-internal", "-auto", 0, true, true, false, LaunchKind::kNone},
      {"vxupdate.exe", "x -launch y", 0, false, false, false, LaunchKind::kNone},
      {"vxupdate.exe", "-launch", 0, true, false, false, LaunchKind::kNone},
      {"vxupdate.exe", "a b c", 0, false, false, false, LaunchKind::kNone},
      {"vxupdate.exe", "\xc3\xa9-auto -Auto", 0, true, true, false, LaunchKind::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.arg0) + " | " + c.tail);
    // The flags are global and parsing only adds to them, so without a reset one row's flags would
    // leak into the next.
    ResetSessionFlags();
    ParseCommandLine(c.arg0, c.tail);
    EXPECT_EQ(g_session.RestartResult, c.restart);
    EXPECT_EQ(g_session.LaunchOnClose, c.launch);
    EXPECT_EQ(g_session.AutoMode, c.autoMode);
    EXPECT_EQ(g_session.InternalMode, c.internal);
    EXPECT_EQ(g_session.InternalLaunchKind, c.kind);
  }
}

TEST_F(EntryTest, TailIsTheArgumentsJoinedByBlanks) {
  // The first argument is the program's own name and is left out of the tail.
  EXPECT_EQ(CommandTailFromArgs({"vxupdate"}), "");
  EXPECT_EQ(CommandTailFromArgs({"vxupdate", "success", "-auto"}), "success -auto");
}

TEST_F(EntryTest, ASecondUpdaterFindsTheMutexesTakenAndTheFirstKeepsThem) {
  CreateInstanceMutexes();
  ASSERT_TRUE(g_session.GameMutex);
  EXPECT_FALSE(g_session.GameMutexExisted);
  EXPECT_FALSE(g_session.ToolsetMutexExisted);
  EXPECT_TRUE(g_session.GameMutex->Owned());

  // A second process runs the same entry.
  std::string command = std::string("VXUPDATE_FRONTEND=console VXUPDATE_LOCK_DIR='") + scratch_ +
                        "/locks' '" VXUPDATE_EXE "' > '" + scratch_ + "/second.txt' 2>&1";
  // The lock folder makes both processes see the same mutexes, and the console front end puts the
  // message where the redirection can catch it.
  Shell(command);
  std::string output;
  ASSERT_TRUE(platform::ReadWholeFile(scratch_ + "/second.txt", &output));
  EXPECT_NE(output.find("Other applications for Vexmoor 2 are currently running."),
            std::string::npos)
      << output;
  // The second process has exited by now, and its exit must not have taken the lock from this one.
  EXPECT_TRUE(g_session.GameMutex->Owned());

  ReleaseInstanceMutexes();
  EXPECT_FALSE(g_session.GameMutex);
}

// A system whose sockets library cannot start; everything else is real.
class NoSockets : public testing::ForwardingSystem {
 public:
  bool StartSockets() override { return false; }
  platform::MutexCreation CreateNamedMutex(std::string_view name, bool owner) override {
    ++mutexes;
    return real_.CreateNamedMutex(name, owner);
  }
  // Counts attempts, so zero proves that start-up stopped before it reached the mutexes.
  int mutexes = 0;
};

TEST_F(EntryTest, FailedSocketsStartShowsMessage103AndRunsNothing) {
  NoSockets system;
  bool window_ran = false;
  int code = RunUpdater("vxupdate.exe", "-auto", [&] { window_ran = true; });
  EXPECT_NE(code, 0);
  EXPECT_FALSE(window_ran);
  EXPECT_EQ(system.mutexes, 0);
  ASSERT_EQ(window_.boxes().size(), 1u);
  EXPECT_EQ(window_.boxes()[0].text, "Windows sockets initialization failed.");
  EXPECT_FALSE(g_session.AutoMode);  // the command line was not even read
}

TEST_F(EntryTest, TheWindowRunsWithTheMutexesHeldAndThemReleasedAfterwards) {
  bool held = false;
  int code = RunUpdater("vxupdate.exe", "-launch", [&] {
    // Sampled inside the callback, because both mutexes are already gone when RunUpdater returns.
    held = g_session.GameMutex && g_session.GameMutex->Owned() && g_session.ToolsetMutex &&
           g_session.ToolsetMutex->Owned();
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(held);
  EXPECT_TRUE(g_session.LaunchOnClose);
  EXPECT_FALSE(g_session.GameMutex);
  // Creating the mutex anew shows that the system let go of the name, not just that the session's
  // pointer was cleared.
  EXPECT_FALSE(platform::Sys().CreateNamedMutex(kGameMutexName, true).already_existed);
}

TEST_F(EntryTest, InternalModeLeavesTheMutexesToTheSession) {
  bool untouched = false;
  RunUpdater("-internal", "", [&] { untouched = !g_session.GameMutex && !g_session.ToolsetMutex; });
  EXPECT_TRUE(untouched);
}

}  // namespace
}  // namespace vx
