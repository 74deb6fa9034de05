// All or nothing: an apply stopped, failed or killed at any callback leaves the folder
// in its old or its new state, never a mixture, and -u completes it afterwards.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/engine/engine_test_util.h"

namespace vxpatch::testing {
namespace {

Tree Release(int version) {
  Tree tree = {{"data", kFolder}, {"data/models", kFolder}, {"game.exe", Bytes(10, 30000)}};
  for (int i = 0; i < 6; ++i) tree["data/t" + std::to_string(i) + ".2da"] = Words(i, 3000 + i);
  tree["data/models/gone.mdl"] = Bytes(11, 2000);
  if (version == 0) return tree;
  tree["game.exe"] = Edit(tree["game.exe"], 12, 30);
  for (int i = 0; i < 6; i += 2) tree["data/t" + std::to_string(i) + ".2da"] += "new row\n";
  tree.erase("data/models/gone.mdl");
  tree.erase("data/models");
  tree["music"] = kFolder;
  tree["music/theme.ogg"] = Bytes(13, 9000);
  return tree;
}

// For each format version the engine reads.
class AtomicTest : public EngineTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    BuildOptions options;
    options.version = GetParam();
    Prepare(Release(0), Release(1), options);
    old_tree_ = ReadTree(old_);
    new_tree_ = ReadTree(new_);
    // A full apply on a copy gives the callbacks to stop or die at.
    const std::string target = target_;
    target_ = work_ + "/dry";
    MakeTree(target_, Release(0));
    EXPECT_EQ(Apply(), 0u);
    dry_run_ = calls_;
    target_ = target;
  }

  void ResetTarget() {
    fs::remove_all(target_);
    MakeTree(target_, Release(0));
  }

  // Applies in a child that kills itself at callback `at`.
  void ApplyAndDieAt(size_t at) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      size_t count = 0;
      ApplyOptions options;
      options.skip_new = true;
      ApplyPatch(target_, patch_, options, [&](uint32_t, void*) {
        if (++count == at) raise(SIGKILL);
        return true;
      });
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "at callback " << at;
  }

  Tree old_tree_, new_tree_;
  std::vector<Call> dry_run_;
};

TEST_P(AtomicTest, StopAtAnyCallbackRestoresTheOldState) {
  ASSERT_GT(dry_run_.size(), 20u);
  for (size_t at = 1; at <= dry_run_.size(); ++at) {
    ResetTarget();
    EXPECT_EQ(Apply(true, nullptr, at), kResultStopped) << "stopped at callback " << at;
    ASSERT_EQ(ReadTree(target_), old_tree_)
        << "stopped at callback " << at << " (id " << dry_run_[at - 1].id << ")";
  }
}

TEST_P(AtomicTest, KilledAtAnyCallbackEndsOldOrNewAfterRecovery) {
  bool died_in_commit = false;
  for (size_t at = 1; at <= dry_run_.size(); ++at) {
    ResetTarget();
    ApplyAndDieAt(at);
    died_in_commit |= dry_run_[at - 1].id == kMsgCommit;
    // The next apply recovers first; stopping it at its first callback shows the
    // state that the recovery left.
    Apply(true, nullptr, 1);
    const Tree recovered = ReadTree(target_);
    ASSERT_TRUE(recovered == old_tree_ || recovered == new_tree_)
        << "killed at callback " << at << " (id " << dry_run_[at - 1].id << ")";
    ASSERT_EQ(Apply(), 0u) << "killed at callback " << at;
    ASSERT_EQ(ReadTree(target_), new_tree_) << "killed at callback " << at;
  }
  EXPECT_TRUE(died_in_commit);
}

TEST_P(AtomicTest, KilledDuringTheCommitIsFinished) {
  size_t first_commit = 0;
  while (first_commit < dry_run_.size() && dry_run_[first_commit].id != kMsgCommit) ++first_commit;
  ASSERT_LT(first_commit + 1, dry_run_.size());
  ApplyAndDieAt(first_commit + 2);  // after the first file went in place
  EXPECT_TRUE(fs::exists(target_ + "/.vxpatch.journal"));
  Apply(true, nullptr, 1);
  EXPECT_EQ(ReadTree(target_), new_tree_);
}

TEST_P(AtomicTest, RecoveryThatFailsIsRepeatedByTheNextApply) {
  size_t first_commit = 0;
  while (first_commit < dry_run_.size() && dry_run_[first_commit].id != kMsgCommit) ++first_commit;
  ApplyAndDieAt(first_commit + 1);
  FaultDisk disk;
  disk.Fail("rename", ".new -> theme.ogg", EIO);
  EXPECT_EQ(Apply(true, &disk), kRenameFailure);
  EXPECT_TRUE(fs::exists(target_ + "/.vxpatch.journal"));
  Apply(true, nullptr, 1);
  EXPECT_EQ(ReadTree(target_), new_tree_);
}

TEST_P(AtomicTest, FailureDuringTheCommitUndoesWhatWasPutInPlace) {
  FaultDisk disk;
  disk.Fail("rename", ".new -> theme.ogg", EIO);  // the last file to go in place
  EXPECT_EQ(Apply(true, &disk), kRenameFailure);
  EXPECT_EQ(ReadTree(target_), old_tree_);
}

TEST_P(AtomicTest, UndoThatFailsIsCompletedByTheNextApply) {
  FaultDisk disk;
  disk.Fail("rename", ".new -> theme.ogg", EIO);
  disk.Fail("rename", ".old -> game.exe", EIO);  // the undo cannot put game.exe back
  EXPECT_EQ(Apply(true, &disk), kRenameFailure);
  EXPECT_TRUE(fs::exists(target_ + "/.vxpatch.journal"));
  Apply(true, nullptr, 1);
  EXPECT_EQ(ReadTree(target_), old_tree_);
}

TEST_P(AtomicTest, SkipNewCompletesAFolderPatchedHalfWay) {
  for (const char* name : {"game.exe", "data/t0.2da"}) {
    WriteFile(target_ + "/" + name, new_tree_.at(name));
  }
  fs::create_directories(target_ + "/music");
  WriteFile(target_ + "/music/theme.ogg", new_tree_.at("music/theme.ogg"));
  fs::remove(target_ + "/data/models/gone.mdl");
  const Tree half = ReadTree(target_);

  EXPECT_EQ(Apply(false), kWrongContents);
  EXPECT_EQ(ReadTree(target_), half);
  EXPECT_EQ(Apply(true), 0u);
  EXPECT_EQ(ReadTree(target_), new_tree_);
  EXPECT_EQ(Apply(true), 0u) << "a second apply finds everything new";
  EXPECT_EQ(ReadTree(target_), new_tree_);
}

INSTANTIATE_TEST_SUITE_P(Versions, AtomicTest, ::testing::Values(1u, 2u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "V" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace vxpatch::testing
