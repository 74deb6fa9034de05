/*
 * Checks the warning given when files of an unfinished patch are still in the game folder.
 * CheckPendingRestart keeps a count in the registry, and the tests follow it over several
 * simulated starts: with leftovers, the first two warn and close the window, and the third deletes
 * the files and sets the count back to 0. Start() must reset the launch state and the window each
 * time, since both outlive a single start here.
 */
#include "session/pending_restart.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "records/installation_context.h"
#include "session/launch.h"
#include "session/session_controls.h"
#include "tests/session/session_fakes.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

using platform::Hive;
using platform::Reg;

TEST(PendingRestartEntryTest, NamesThatCount) {
  // Near misses on purpose: RTx9 counts with a letter and a digit after RT, while RT123, with
  // digits straight away, does not; lower case and a dot rule a name out as well.
  const struct {
    const char* name;
    bool counts;
  } cases[] = {{"RTP00001", true},  {"RT123", false},   {"RTP001.TMP", false},
               {"rtp00001", false}, {"RTPATCH", false}, {"RTx9", true},
               {"RT", false},       {"RTab12cd", true}, {"XRT0001", false}};
  for (const auto& c : cases) EXPECT_EQ(CountsAsPendingRestartEntry(c.name), c.counts) << c.name;
}

class PendingRestartTest : public testing::UpdaterTest {
 protected:
  uint32_t Count() {
    // The check is never expected to store 99, so a failed read cannot pass for a real count.
    uint32_t count = 99;
    Reg().ReadNumber(Hive::kLocalMachine, g_install.UpdaterSettingsKey, "RebootMessageCount",
                     &count);
    return count;
  }
  // One start of the updater, as far as this check goes.
  void Start() {
    ResetLaunchState();
    // The same window serves every start, so ended is cleared by hand while boxes() keeps growing
    // across starts.
    window_.ended = false;
    SetSessionControls(window_, SessionControlsState::kIdle);
    CheckPendingRestart(window_);
  }
  testing::FakeSteps steps_;
};

TEST_F(PendingRestartTest, WarnsOnTwoStartsAndCleansUpOnTheThird) {
  Reg().WriteNumber(Hive::kLocalMachine, g_install.UpdaterSettingsKey, "RebootMessageCount", 0);
  Put("RTP00001", "left by the engine");
  Put("RTP001.TMP", "not ours");
  Put("rtq00002", "not ours either");

  Start();
  EXPECT_EQ(Count(), 1u);
  ASSERT_EQ(window_.boxes().size(), 1u);
  EXPECT_EQ(window_.boxes()[0].caption, "You must restart your computer before patching again.");
  EXPECT_TRUE(window_.ended);

  Start();
  EXPECT_EQ(Count(), 2u);
  EXPECT_EQ(window_.boxes().size(), 2u);
  EXPECT_TRUE(window_.ended);

  // The count stood at 2, so this start cleans up: no third box, the window stays open, and of the
  // three files only the one whose name counts is gone.
  Start();
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(window_.boxes().size(), 2u);
  EXPECT_FALSE(window_.ended);
  EXPECT_FALSE(Exists("RTP00001"));
  EXPECT_TRUE(Exists("RTP001.TMP"));
  EXPECT_TRUE(Exists("rtq00002"));
}

// The count runs 0, 1, 2, 0 over four starts, the same cycle as with leftovers, but no box appears
// and the window stays open.
TEST_F(PendingRestartTest, WithoutLeftoversOnlyTheCountMoves) {
  Start();  // unreadable: 0
  EXPECT_EQ(Count(), 0u);
  Start();
  Start();
  EXPECT_EQ(Count(), 2u);
  Start();
  EXPECT_EQ(Count(), 0u);
  EXPECT_TRUE(window_.boxes().empty());
  EXPECT_FALSE(window_.ended);
}

TEST_F(PendingRestartTest, TheWarningClosesTheWindowEvenWhileASessionWouldRun) {
  Put("RTP00001", "x");
  // In this state an ordinary close request would only ask for an abort and leave the window open;
  // the warning has to get past that.
  SetSessionControls(window_, SessionControlsState::kRunning);
  CheckPendingRestart(window_);
  EXPECT_TRUE(window_.ended);
}

}  // namespace
}  // namespace vx
