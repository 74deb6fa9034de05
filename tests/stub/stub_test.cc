// The stub: its result words, its restart arguments, its wait for the
// updater, and a stub killed at each of its steps.
#include "stub/stub.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "metadata/published_files.h"
#include "tests/publish/publish_fixture.h"
#include "tests/support/recorded_starts.h"
#include "tests/support/updater_test.h"

namespace vx::stub {
namespace {

namespace fs = std::filesystem;

// Whole programs with version blocks, as the stub insists on for a new one.
const std::string kOld = testing::Program({1, 0, 1, 0});
const std::string kNew = testing::Program({1, 0, 2, 0}, {{"Comments", "the new updater"}});

// Copies onto a target whose path holds `fragment` fail.
class FailingCopies : public testing::FaultFileSystem {
 public:
  explicit FailingCopies(std::string fragment) : fragment_(std::move(fragment)) {}
  // Only the target is checked. With the fragment "vxupdate.exe", a copy from vxupdate.exe to
  // vxupdate.bak still goes through, while a copy onto vxupdate.exe returns false before any file
  // is touched.
  bool CopyFile(std::string_view from, std::string_view to, bool fail_if_exists) override {
    if (to.find(fragment_) != std::string_view::npos) return false;
    return FaultFileSystem::CopyFile(from, to, fail_if_exists);
  }

 private:
  std::string fragment_;
};

class StubTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    Put("vxupdate.exe", kOld);
    // The old updater gets its execute bit here and vxupdate.new is given none, so the swap test
    // can check that the installed file is runnable.
    fs::permissions(root_ + "/vxupdate.exe", fs::perms::owner_all);
    Put("vxupdate.new", kNew);
    fs::create_directories(root_ + "/logs");
  }

  // Runs the stub with mode "-auto" where every start succeeds; returns the
  // arguments it restarts with.
  std::vector<std::string> Run(const StubOptions& options = {}) {
    testing::RecordedStarts starts;
    starts.outcome = [](const platform::ProcessStart&) { return true; };
    EXPECT_EQ(RunStub({"utils\\vxm2stub.exe", "-auto"}, options), 0);
    EXPECT_EQ(starts.starts.size(), 1u);
    if (starts.starts.empty()) return {};
    EXPECT_EQ(starts.starts[0].program, "vxupdate.exe");
    EXPECT_EQ(starts.starts[0].mode, platform::StartMode::kInPlace);
    return starts.starts[0].argv;
  }
};

TEST(StubArguments, ModeOptionGoesWhereTheUpdaterLooksForIt) {
  using Args = std::vector<std::string>;
  // The two "-internal" modes take the place of argument 0 and the word follows them; "-auto" and
  // "-launch" come last, after the program name and the word.
  EXPECT_EQ(RestartArguments("success", "-internal"), (Args{"-internal", "success"}));
  EXPECT_EQ(RestartArguments("failure1", "-internaldmc"), (Args{"-internaldmc", "failure1"}));
  EXPECT_EQ(RestartArguments("success", "-auto"), (Args{"vxupdate.exe", "success", "-auto"}));
  EXPECT_EQ(RestartArguments("failure3", "-launch"), (Args{"vxupdate.exe", "failure3", "-launch"}));
  EXPECT_EQ(RestartArguments("success", "junk"), (Args{"vxupdate.exe", "success"}));
  // The mode is matched as a whole. Text that merely contains "-auto" is dropped like any unknown
  // option, so it cannot add a second word.
  EXPECT_EQ(RestartArguments("success", "success -auto"), (Args{"vxupdate.exe", "success"}));
}

TEST_F(StubTest, SwapsTheUpdaterAndKeepsABackup) {
  EXPECT_EQ(Run(), (std::vector<std::string>{"vxupdate.exe", "success", "-auto"}));
  EXPECT_EQ(Read("vxupdate.exe"), kNew);
  EXPECT_EQ(Read("vxupdate.bak"), kOld);
  EXPECT_FALSE(Exists("vxupdate.new"));
  EXPECT_NE(fs::status(root_ + "/vxupdate.exe").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  const std::string log = Read("logs/vxm2stubLog.txt");
  EXPECT_NE(log.find("vxm2stub: vxupdate.exe replaced by vxupdate.new"), std::string::npos) << log;
  EXPECT_NE(log.find("starting vxupdate.exe as vxupdate.exe success -auto"), std::string::npos);
}

TEST_F(StubTest, FailureWordsLeaveTheOldUpdater) {
  struct Case {
    const char* word;
    // Null selects the third way to fail: no file is changed beforehand and FailingCopies is
    // installed instead.
    std::function<void()> spoil;
  } cases[] = {
      {"failure1", [&] { fs::remove(root_ + "/vxupdate.new"); }},
      {"failure2", [&] { Put("vxupdate.bak/in the way", "a folder stands there"); }},
      {"failure3", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // The failure2 case leaves a folder under this name, so remove_all is needed; each case then
    // starts with no backup and a new vxupdate.new.
    fs::remove_all(root_ + "/vxupdate.bak");
    Put("vxupdate.new", kNew);
    if (c.spoil) c.spoil();
    // Lives for one round of the loop, so the faulty file system is uninstalled before the next
    // case prepares its files.
    std::optional<FailingCopies> failing;
    if (!c.spoil) failing.emplace("vxupdate.exe");
    EXPECT_EQ(Run(), (std::vector<std::string>{"vxupdate.exe", c.word, "-auto"}));
    EXPECT_EQ(Read("vxupdate.exe"), kOld);
  }
  // In the failure3 case the backup copy succeeds and the copy onto vxupdate.exe is the one that
  // fails, so the backup must still be there.
  EXPECT_EQ(Read("vxupdate.bak"), kOld) << "the last case kept its backup";
}

// A new updater that is no whole program with a version block (what a failed
// expansion or a damaged download leaves) is not put in place: "failure1",
// and nothing is touched.
TEST_F(StubTest, ANewUpdaterThatIsNoWholeProgramTouchesNothing) {
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"empty", [&] { Put("vxupdate.new", ""); }},
      {"random", [&] { Put("vxupdate.new", testing::Noise(1 << 20, 7)); }},
      {"truncated", [&] { Put("vxupdate.new", kNew.substr(0, kNew.size() - 100)); }},
      {"cut in its headers", [&] { Put("vxupdate.new", kNew.substr(0, 300)); }},
      {"no version block", [&] { Put("vxupdate.new", "#!/bin/sh\necho an updater\n"); }},
      {"directory", [&] { Put("vxupdate.new/inside", "a folder in its place"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ + "/vxupdate.new");
    fs::remove(root_ + "/vxupdate.bak");
    c.make();
    const auto before = testing::TreeContents(root_);
    EXPECT_EQ(Run(), (std::vector<std::string>{"vxupdate.exe", "failure1", "-auto"}));
    auto after = testing::TreeContents(root_);
    after.erase("logs/vxm2stubLog.txt");
    auto expected = before;
    expected.erase("logs/vxm2stubLog.txt");
    EXPECT_EQ(after, expected);
  }
  EXPECT_NE(Read("logs/vxm2stubLog.txt")
                .find("vxupdate.new is not a whole program with a version block; nothing replaced"),
            std::string::npos);
}

// The new updater is in place but cannot be started: the old one goes back
// and is started with "failure3"; when even that fails, the stub says so.
TEST_F(StubTest, ANewUpdaterThatDoesNotStartGivesWayToTheOldOne) {
  testing::RecordedStarts starts;
  starts.outcome = [](const platform::ProcessStart& start) { return start.argv[1] != "success"; };
  EXPECT_EQ(RunStub({"utils\\vxm2stub.exe", "-launch"}, {}), 0);
  ASSERT_EQ(starts.starts.size(), 2u);
  EXPECT_EQ(starts.starts[0].argv,
            (std::vector<std::string>{"vxupdate.exe", "success", "-launch"}));
  EXPECT_EQ(starts.starts[1].argv,
            (std::vector<std::string>{"vxupdate.exe", "failure3", "-launch"}));
  EXPECT_EQ(Read("vxupdate.exe"), kOld);
  EXPECT_NE(fs::status(root_ + "/vxupdate.exe").permissions() & fs::perms::owner_exec,
            fs::perms::none);

  Put("vxupdate.exe", kOld);
  Put("vxupdate.new", kNew);
  starts.starts.clear();
  starts.outcome = nullptr;
  EXPECT_EQ(RunStub({"utils\\vxm2stub.exe", "-auto"}, {}), 1);
  EXPECT_EQ(starts.starts.size(), 2u);
  EXPECT_EQ(Read("vxupdate.exe"), kOld);
}

// The work files of a stub killed while it copied are gone after the next run.
TEST_F(StubTest, WorkFilesOfAKilledStubAreRemoved) {
  Put(".vxupdate.exe.vxtmp-0123456789abcdef", kNew.substr(0, 500));
  Put(".vxupdate.bak.vxtmp-fedcba9876543210", kOld.substr(0, 500));
  Put(".vxupdate.exe.keep", "not a work file");
  EXPECT_EQ(Run(), (std::vector<std::string>{"vxupdate.exe", "success", "-auto"}));
  EXPECT_FALSE(Exists(".vxupdate.exe.vxtmp-0123456789abcdef"));
  EXPECT_FALSE(Exists(".vxupdate.bak.vxtmp-fedcba9876543210"));
  EXPECT_TRUE(Exists(".vxupdate.exe.keep"));
}

TEST_F(StubTest, WaitsBoundedForAnUpdaterThatStillRuns) {
  // The test itself holds the restart lock and so plays an updater that has not ended yet.
  platform::MutexCreation held = platform::Sys().CreateNamedMutex(kRestartLockName, true);
  // Without ownership the stub would have nothing to wait for and the timing check below would
  // mean nothing, hence ASSERT.
  ASSERT_TRUE(held.handle && held.handle->Owned());
  StubOptions options;
  options.lock_wait_ms = 300;
  const uint64_t start = platform::Sys().MonotonicMillis();
  EXPECT_EQ(Run(options), (std::vector<std::string>{"vxupdate.exe", "success", "-auto"}));
  // Only the lower bound is checked, as a slow machine may take longer. The word is still
  // "success": a timed-out wait does not stop the swap.
  EXPECT_GE(platform::Sys().MonotonicMillis() - start, 300u);
  EXPECT_NE(Read("logs/vxm2stubLog.txt").find("the updater still runs after 300 ms; going on"),
            std::string::npos);

  // Once the updater has ended, the lock is free at once.
  held.handle.reset();
  // The first run used up vxupdate.new; without another one this run would answer "failure1".
  Put("vxupdate.new", kNew);
  options.lock_wait_ms = 60000;
  EXPECT_EQ(Run(options), (std::vector<std::string>{"vxupdate.exe", "success", "-auto"}));
}

// Killed after any step, the stub leaves a whole updater in place, old or
// new, and a stub run again completes the swap.
TEST_F(StubTest, KilledAtEachStepLeavesAWholeUpdater) {
  for (StubStep step :
       {StubStep::kUpdaterEnded, StubStep::kNewFound, StubStep::kBackupKept, StubStep::kNewRunnable,
        StubStep::kReplaced, StubStep::kNewRemoved, StubStep::kRestarting}) {
    SCOPED_TRACE(static_cast<int>(step));
    Put("vxupdate.exe", kOld);
    Put("vxupdate.new", kNew);
    fs::remove(root_ + "/vxupdate.bak");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      testing::RecordedStarts starts;
      StubOptions options;
      options.on_step = [step](StubStep passed) {
        if (passed == step) raise(SIGKILL);
      };
      RunStub({"utils\\vxm2stub.exe", "-auto"}, options);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const std::string left = Read("vxupdate.exe");
    EXPECT_TRUE(left == kOld || left == kNew) << left;
    for (const auto& entry : fs::directory_iterator(root_)) {
      EXPECT_EQ(entry.path().filename().string().find(".vxtmp"), std::string::npos);
    }
    if (Exists("vxupdate.new")) Run();
    EXPECT_EQ(Read("vxupdate.exe"), kNew);
    for (const auto& entry : fs::directory_iterator(root_)) {
      EXPECT_EQ(entry.path().filename().string().find(".vxtmp"), std::string::npos);
    }
  }
}

#ifdef VXM2STUB_EXE

// The real program finds the game folder above its own "utils" folder,
// whatever the current folder, and restarts the updater with the word.
TEST_F(StubTest, ProgramRestartsTheUpdaterFromItsGameFolder) {
  fs::create_directories(root_ + "/utils");
  fs::copy_file(VXM2STUB_EXE, root_ + "/utils/vxm2stub.exe");
  const std::string record = scratch_ + "/restarted.txt";
  Put("vxupdate.exe", "#!/bin/sh\necho \"$0 $*\" > '" + record + "'\n");
  fs::permissions(root_ + "/vxupdate.exe", fs::perms::owner_all);
  // With no new updater to install, the expected word is "failure1" and the script above stays in
  // place to be started.
  fs::remove(root_ + "/vxupdate.new");

  std::string lock_dir;
  // The child's environment is built from scratch, so the lock folder must be handed on for the
  // stub to use the same one as this test.
  env_.GetEnv("VXUPDATE_LOCK_DIR", &lock_dir);
  std::string env_text[] = {"PATH=/usr/bin:/bin", "VXUPDATE_LOCK_DIR=" + lock_dir};
  char* envp[] = {env_text[0].data(), env_text[1].data(), nullptr};
  // Argument 0 carries no folder, so the program cannot find the game folder from it.
  std::string args[] = {"vxm2stub.exe", "-launch"};
  char* argv[] = {args[0].data(), args[1].data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Starts the program in scratch_ rather than in the game folder, so a path taken relative to the
  // current folder would miss the updater.
  posix_spawn_file_actions_addchdir_np(&actions, scratch_.c_str());
  const std::string program = root_ + "/utils/vxm2stub.exe";
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A script's $0 is the path the system started it by.
  std::ifstream in(record);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, root_ + "/vxupdate.exe failure1 -launch");
}

#endif

}  // namespace
}  // namespace vx::stub
