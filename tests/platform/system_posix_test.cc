// Processes, named mutexes and the environment on POSIX.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/system.h"
#include "tests/support/time_scale.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

using platform::ProcessStart;
using platform::StartMode;
using platform::Sys;

class SystemTest : public testing::UpdaterTest {
 protected:
  // Waits for a file that a started program writes.
  bool WaitFor(const std::string& relative) {
    return testing::WaitUntil([&] { return Exists(relative) && !Read(relative).empty(); },
                              std::chrono::seconds(2));
  }
  void Script(const std::string& name, const std::string& body) {
    Put(name, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(root_ + "/" + name, std::filesystem::perms::owner_all);
  }
};

TEST_F(SystemTest, ASecondCreatorLearnsTheMutexExistedAndGetsNoOwnership) {
  auto first = Sys().CreateNamedMutex("vexmoor2", true);
  ASSERT_TRUE(first.handle);
  EXPECT_FALSE(first.already_existed);
  EXPECT_TRUE(first.handle->Owned());

  auto second = Sys().CreateNamedMutex("vexmoor2", true);
  ASSERT_TRUE(second.handle);
  EXPECT_TRUE(second.already_existed);
  EXPECT_FALSE(second.handle->Owned());
  EXPECT_FALSE(second.handle->Release());

  auto other = Sys().CreateNamedMutex("CorvaneToolsetMutex", true);
  EXPECT_FALSE(other.already_existed);

  EXPECT_TRUE(first.handle->Release());
  EXPECT_FALSE(first.handle->Owned());
  first.handle.reset();
  second.handle.reset();
  EXPECT_FALSE(Sys().CreateNamedMutex("vexmoor2", true).already_existed);
}

TEST_F(SystemTest, AMutexHeldByADeadProcessIsFree) {
  pid_t child = fork();
  if (child == 0) {
    auto held = Sys().CreateNamedMutex("vexmoor2", true);
    _exit(held.handle && held.handle->Owned() ? 0 : 1);  // dies without releasing
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  auto after = Sys().CreateNamedMutex("vexmoor2", true);
  EXPECT_FALSE(after.already_existed);
  EXPECT_TRUE(after.handle->Owned());
}

TEST_F(SystemTest, MutexNamesStayInsideTheLockFolder) {
  auto odd = Sys().CreateNamedMutex("../../escape", true);
  ASSERT_TRUE(odd.handle);
  EXPECT_FALSE(std::filesystem::exists(scratch_ + "/../escape.handle"));
}

TEST_F(SystemTest, SeparateAndDetachedProgramsRunWithTheirArgumentVector) {
  Script("echo.sh", "echo \"$0|$1|$2\" > \"$1\"");
  EXPECT_TRUE(
      Sys().StartProcess({"echo.sh", {"echo.sh", "out1.txt", "a b"}, StartMode::kSeparate, ""}));
  EXPECT_TRUE(
      Sys().StartProcess({"ECHO.SH", {"echo.sh", "out2.txt", "-dmc"}, StartMode::kDetached, ""}));
  ASSERT_TRUE(WaitFor("out1.txt"));
  ASSERT_TRUE(WaitFor("out2.txt"));
  EXPECT_EQ(Read("out1.txt"), root_ + "/echo.sh|out1.txt|a b\n");  // sh shows the script path
  EXPECT_EQ(Read("out2.txt").substr(Read("out2.txt").find('|')), "|out2.txt|-dmc\n");
}

TEST_F(SystemTest, MissingOrUnrunnableProgramsReportFailure) {
  EXPECT_FALSE(Sys().StartProcess({"vxm2.exe", {"vxm2.exe"}, StartMode::kSeparate, ""}));
  Put("plain.txt", "not a program");
  EXPECT_FALSE(Sys().StartProcess({"plain.txt", {"plain.txt"}, StartMode::kDetached, ""}));
  EXPECT_FALSE(Sys().StartProcess({"plain.txt", {"plain.txt"}, StartMode::kInPlace, ""}));
}

TEST_F(SystemTest, WindowsExecutablesGoThroughTheRunner) {
  Put("vxm2.exe", "MZ\x90\x00 a Windows program");
  Script("runner.sh", "echo \"$@\" > runner-args.txt");
  EXPECT_TRUE(Sys().StartProcess(
      {"vxm2.exe", {"vxm2.exe", "-dmc"}, StartMode::kSeparate, root_ + "/runner.sh"}));
  ASSERT_TRUE(WaitFor("runner-args.txt"));
  EXPECT_EQ(Read("runner-args.txt"), root_ + "/vxm2.exe -dmc\n");
  EXPECT_FALSE(Sys().StartProcess({"vxm2.exe", {"vxm2.exe"}, StartMode::kSeparate, ""}));
}

TEST_F(SystemTest, InPlaceReplacesTheCallingProcess) {
  Script("game.sh", "echo replaced > in-place.txt; exit 7");
  pid_t child = fork();
  if (child == 0) {
    Sys().StartProcess({"game.sh", {"game.sh"}, StartMode::kInPlace, ""});
    _exit(99);  // only reached when the start failed
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(Read("in-place.txt"), "replaced\n");
}

TEST_F(SystemTest, DocumentsFolderFollowsTheUserDirsFile) {
  EXPECT_EQ(Sys().DocumentsFolder(), scratch_ + "/Documents");
  std::filesystem::create_directories(scratch_ + "/.config");
  std::string dirs = "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  ASSERT_TRUE(platform::WriteWholeFile(scratch_ + "/.config/user-dirs.dirs", dirs));
  EXPECT_EQ(Sys().DocumentsFolder(), scratch_ + "/Dokumente");
}

TEST_F(SystemTest, ThreadsRunAndTheClockMoves) {
  std::atomic<bool> ran{false};
  uint64_t start = Sys().MonotonicMillis();
  ASSERT_TRUE(Sys().StartThread([&] { ran = true; }, true));
  while (!ran) Sys().Sleep(1);
  Sys().Sleep(20);
  EXPECT_GE(Sys().MonotonicMillis() - start, 20u);
  std::string name;
  EXPECT_TRUE(Sys().HostName(&name));
  EXPECT_FALSE(name.empty());
}

}  // namespace
}  // namespace vx
