// All or nothing: an apply stopped, failed or killed at any callback leaves the folder
// in its old or its new state, never a mixture, and -u completes it afterwards.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/engine/engine_test_util.h"

namespace vxpatch::testing {
namespace {

// `program`: with a real program, which format 3 patches through its transform.
Tree Release(int version, bool program = false) {
  Tree tree = {{"data", kFolder}, {"data/models", kFolder}, {"game.exe", Bytes(10, 30000)}};
  if (program && !TestProgram(version).empty()) tree["bin/engine.so"] = TestProgram(version);
  if (program && !TestProgram(version).empty()) tree["bin"] = kFolder;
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
    Prepare(Release(0, GetParam() >= 3), Release(1, GetParam() >= 3), options);
    old_tree_ = ReadTree(old_);
    new_tree_ = ReadTree(new_);
    // A full apply on a copy gives the callbacks to stop or die at.
    const std::string target = target_;
    target_ = work_ + "/dry";
    MakeTree(target_, Release(0, GetParam() >= 3));
    EXPECT_EQ(Apply(), 0u);
    dry_run_ = calls_;
    target_ = target;
  }

  void ResetTarget() {
    fs::remove_all(target_);
    MakeTree(target_, Release(0, GetParam() >= 3));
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

  static void ExpectUncleanMessage(const std::string& error) {
    EXPECT_NE(error.find("the folder is not in a clean state"), std::string::npos) << error;
    EXPECT_NE(error.find("the next apply"), std::string::npos) << error;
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

// A journal that cannot be read (not one that does not decode) is kept for the next
// apply: without it nobody could tell the new files and backups from the game's.
TEST_P(AtomicTest, JournalThatCannotBeReadIsKept) {
  size_t first_commit = 0;
  while (first_commit < dry_run_.size() && dry_run_[first_commit].id != kMsgCommit) ++first_commit;
  ApplyAndDieAt(first_commit + 2);
  FaultDisk disk;
  disk.Fail("read", ".vxpatch.journal", EIO);
  Tree killed = ReadTree(target_);
  killed.erase(".vxpatch.lock");  // left by the killed apply, removed by the next
  EXPECT_EQ(Apply(true, &disk), kReadFailure);
  EXPECT_EQ(ReadTree(target_), killed);
  Apply(true, nullptr, 1);
  EXPECT_EQ(ReadTree(target_), new_tree_);
}

TEST_P(AtomicTest, FailureDuringTheCommitUndoesWhatWasPutInPlace) {
  FaultDisk disk;
  disk.Fail("rename", ".new -> theme.ogg", EIO);  // the last file to go in place
  EXPECT_EQ(Apply(true, &disk), kRenameFailure);
  EXPECT_EQ(ReadTree(target_), old_tree_);
}

// An undo that cannot put one file back puts back all the others and says that the
// folder is not clean; the journal stays, and the next apply completes the undo.
TEST_P(AtomicTest, UndoThatFailsGoesOnAndIsCompletedByTheNextApply) {
  FaultDisk disk;
  disk.Fail("rename", ".new -> theme.ogg", EIO);
  disk.Fail("rename", ".old -> game.exe", EIO);  // the undo cannot put game.exe back
  EXPECT_EQ(Apply(true, &disk), kRenameFailure);
  ASSERT_EQ(Errors().size(), 1u);
  ExpectUncleanMessage(Errors()[0]);
  const Tree left = ReadTree(target_);
  for (const auto& [path, contents] : old_tree_) {
    if (path != "game.exe") {
      EXPECT_TRUE(left.count(path) && left.at(path) == contents) << path;
    }
  }
  EXPECT_TRUE(left.at("game.exe") == new_tree_.at("game.exe"));
  for (const auto& [path, contents] : left) {
    if (!old_tree_.count(path)) {
      EXPECT_TRUE(path == ".vxpatch.journal" || contents == old_tree_.at("game.exe")) << path;
    }
  }
  Apply(true, nullptr, 1);
  EXPECT_EQ(ReadTree(target_), old_tree_);
}

TEST_P(AtomicTest, StopWhoseUndoFailsSaysSo) {
  size_t last_commit = dry_run_.size();
  while (last_commit > 0 && dry_run_[last_commit - 1].id != kMsgCommit) --last_commit;
  ASSERT_GT(last_commit, 0u);
  FaultDisk disk;
  disk.Fail("rename", ".old -> game.exe", EIO);
  EXPECT_EQ(Apply(true, &disk, last_commit), kResultStopped);
  ASSERT_EQ(Errors().size(), 1u);
  ExpectUncleanMessage(Errors()[0]);
  Apply(true, nullptr, 1);
  EXPECT_EQ(ReadTree(target_), old_tree_);
}

// Killed while the new files are written; the recovery cannot remove one of them.
TEST_P(AtomicTest, RecoveryWhoseUndoFailsGoesOn) {
  size_t at = 0;
  while (at < dry_run_.size() && dry_run_[at].text != "game.exe") ++at;
  while (at < dry_run_.size() && dry_run_[at].id != kMsgFileDone) ++at;
  ASSERT_LT(at, dry_run_.size());
  ApplyAndDieAt(at + 1);
  FaultDisk disk;
  disk.Fail("unlink", "-4.new", EIO);  // game.exe's new file
  EXPECT_EQ(Apply(true, &disk), kRenameFailure);
  ASSERT_EQ(Errors().size(), 1u);
  ExpectUncleanMessage(Errors()[0]);
  size_t temporary = 0;
  for (const auto& [path, contents] : ReadTree(target_)) {
    temporary += path.find(".new") != std::string::npos;
  }
  EXPECT_EQ(temporary, 1u) << "the other new files are gone";
  Apply(true, nullptr, 1);
  EXPECT_EQ(ReadTree(target_), old_tree_);
  EXPECT_EQ(Apply(), 0u);
  EXPECT_EQ(ReadTree(target_), new_tree_);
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

INSTANTIATE_TEST_SUITE_P(Versions, AtomicTest, ::testing::Values(1u, 2u, 3u, 4u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "V" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace vxpatch::testing
