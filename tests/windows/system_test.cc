// Processes, named mutexes shared with another Windows process, threads, the
// environment and library loading on Win32.
#include "platform/system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "platform/library.h"
#include "platform/win32/windows_api.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/time_scale.h"
#include "tests/windows/windows_test_support.h"

namespace vx {
namespace {

using platform::ProcessStart;
using platform::StartMode;
using platform::Sys;

class WinSystemTest : public testing::ScratchFolderTest {
 protected:
  bool StartPeer(std::vector<std::string> args, StartMode mode = StartMode::kSeparate) {
    ProcessStart start;
    start.program = testing::PeerProgram();
    start.argv = {"vxwinpeer.exe"};
    start.argv.insert(start.argv.end(), args.begin(), args.end());
    start.mode = mode;
    return Sys().StartProcess(start);
  }
  // Waits until no other process holds the mutex open.
  bool WaitUntilGone(const std::string& name) {
    return testing::WaitUntil([&] { return !Sys().CreateNamedMutex(name, false).already_existed; },
                              std::chrono::seconds(60));
  }
};

TEST_F(WinSystemTest, AMutexIsSharedWithAnotherProcessAndFreedWhenItEnds) {
  const std::string name = testing::UniqueName("mutex");
  ASSERT_TRUE(StartPeer({"mutex", name, root_}));
  ASSERT_TRUE(testing::WaitForFile("created"));
  EXPECT_EQ(Read("created"), "0");
  auto second = Sys().CreateNamedMutex(name, true);
  ASSERT_TRUE(second.handle);
  EXPECT_TRUE(second.already_existed);
  EXPECT_FALSE(second.handle->Owned());
  EXPECT_FALSE(second.handle->Release());
  // The peer ends without releasing; the system frees the mutex with it.
  Put("release", "1");
  ASSERT_TRUE(testing::WaitForFile("done"));
  second.handle.reset();
  EXPECT_TRUE(WaitUntilGone(name));

  // The other way round: held here, the peer finds it.
  auto first = Sys().CreateNamedMutex(name, true);
  ASSERT_TRUE(first.handle);
  EXPECT_FALSE(first.already_existed);
  EXPECT_TRUE(first.handle->Owned());
  std::filesystem::remove(std::filesystem::path(root_) / "created");
  std::filesystem::remove(std::filesystem::path(root_) / "done");
  ASSERT_TRUE(StartPeer({"mutex", name, root_}));
  ASSERT_TRUE(testing::WaitForFile("created"));
  EXPECT_EQ(Read("created"), "1");
  EXPECT_TRUE(testing::WaitForFile("done"));
  EXPECT_TRUE(first.handle->Release());
  EXPECT_FALSE(first.handle->Owned());
  EXPECT_FALSE(first.handle->Release());
}

TEST_F(WinSystemTest, ASecondCreatorInTheSameProcessLearnsItExisted) {
  const std::string name = testing::UniqueName("mutex");
  auto first = Sys().CreateNamedMutex(name, true);
  auto second = Sys().CreateNamedMutex(name, true);
  ASSERT_TRUE(first.handle && second.handle);
  EXPECT_FALSE(first.already_existed);
  EXPECT_TRUE(second.already_existed);
  EXPECT_FALSE(second.handle->Owned());
  EXPECT_FALSE(Sys().CreateNamedMutex(testing::UniqueName("other"), true).already_existed);
  first.handle.reset();
  second.handle.reset();
  EXPECT_FALSE(Sys().CreateNamedMutex(name, true).already_existed);
  EXPECT_FALSE(Sys().CreateNamedMutex("", true).handle);
}

TEST_F(WinSystemTest, ArgumentVectorsArriveAsTheyWereGiven) {
  const std::vector<std::string> args = {"plain",
                                         "two words",
                                         "",
                                         "quote\"inside",
                                         "trailing\\",
                                         "back\\\\slashes\\\"quote",
                                         "C:\\Program Files\\Vexmoor 2\\",
                                         "caf\xc3\xa9",
                                         "-auto",
                                         "tab\there"};
  std::vector<std::string> vector = {"args", root_ + "\\args.txt"};
  vector.insert(vector.end(), args.begin(), args.end());
  ASSERT_TRUE(StartPeer(vector, StartMode::kDetached));
  ASSERT_TRUE(testing::WaitForFile("args.txt"));
  std::string expected = "vxwinpeer.exe\nargs\n" + root_ + "\\args.txt\n";
  for (const std::string& arg : args) expected += arg + "\n";
  testing::WaitUntil([&] { return Read("args.txt") == expected; }, std::chrono::seconds(10));
  EXPECT_EQ(Read("args.txt"), expected);

  // In place: the program is created, and the caller is left to end itself.
  ASSERT_TRUE(StartPeer({"args", root_ + "\\in_place.txt", "x y"}, StartMode::kInPlace));
  const std::string in_place = "vxwinpeer.exe\nargs\n" + root_ + "\\in_place.txt\nx y\n";
  testing::WaitUntil([&] { return Read("in_place.txt") == in_place; }, std::chrono::seconds(60));
  EXPECT_EQ(Read("in_place.txt"), in_place);

  // A program named by a bare name is taken in the current folder only.
  ProcessStart start;
  start.program = "cmd.exe";
  start.argv = {"cmd.exe", "/c", "exit"};
  EXPECT_FALSE(Sys().StartProcess(start));
  start.program = "missing.exe";
  EXPECT_FALSE(Sys().StartProcess(start));
  start.program = testing::PeerProgram();
  start.argv = {"has\"quote.exe"};
  EXPECT_FALSE(Sys().StartProcess(start));
}

TEST_F(WinSystemTest, ThreadsTimeAndTheEnvironment) {
  std::atomic<int> priority{-100};
  ASSERT_TRUE(Sys().StartThread([&] { priority = GetThreadPriority(GetCurrentThread()); }, true));
  testing::WaitUntil([&] { return priority != -100; }, std::chrono::seconds(10));
  EXPECT_EQ(priority, THREAD_PRIORITY_HIGHEST);

  uint64_t before = Sys().MonotonicMillis();
  Sys().Sleep(20);
  EXPECT_GE(Sys().MonotonicMillis() - before, 15u);

  ASSERT_TRUE(Sys().SetProcessEnv("VXTEST_VALUE", "caf\xc3\xa9"));
  ASSERT_TRUE(Sys().SetProcessEnv("VXTEST_EMPTY", ""));
  EXPECT_FALSE(Sys().SetProcessEnv("VXTEST_BAD", "\xff"));
  wchar_t seen[16] = {};
  EXPECT_EQ(GetEnvironmentVariableW(L"VXTEST_VALUE", seen, 16), 4u);
  EXPECT_EQ(std::wstring(seen), L"caf\u00e9");
  std::string value;
  EXPECT_TRUE(Sys().GetEnv("VXTEST_VALUE", &value));
  EXPECT_EQ(value, "caf\xc3\xa9");
  EXPECT_TRUE(Sys().GetEnv("VXTEST_EMPTY", &value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(Sys().GetEnv("VXTEST_MISSING", &value));
  SetEnvironmentVariableW(L"VXTEST_VALUE", nullptr);
  SetEnvironmentVariableW(L"VXTEST_EMPTY", nullptr);

  std::string host;
  EXPECT_TRUE(Sys().HostName(&host));
  EXPECT_FALSE(host.empty());
  EXPECT_TRUE(Sys().StartSockets());
  WSACleanup();
  EXPECT_FALSE(Sys().DocumentsFolder().empty());
  EXPECT_TRUE(platform::Files().IsDirectory(Sys().DocumentsFolder()));
}

TEST_F(WinSystemTest, CloseRequestsAreWatchedOneWatchAtATime) {
  auto watch = Sys().WatchCloseRequests([] {});
  ASSERT_TRUE(watch);
  EXPECT_FALSE(Sys().WatchCloseRequests([] {}));
  watch.reset();
  EXPECT_TRUE(Sys().WatchCloseRequests([] {}));
}

TEST_F(WinSystemTest, LibrariesLoadFromTheirExplicitPathOnly) {
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  std::wstring wide = std::wstring(system) + L"\\kernel32.dll";
  std::string kernel32(wide.begin(), wide.end());
  platform::LoadError error;
  auto library = platform::Libraries().Load(kernel32, &error);
  ASSERT_TRUE(library) << error.text;
  EXPECT_TRUE(library->Symbol("GetTickCount", &error));
  EXPECT_FALSE(library->Symbol("NoSuchEntry@12", &error));
  EXPECT_EQ(error.code, platform::kSymbolNotFound);

  // A bare name means the current folder, never the system's search path.
  error = {};
  EXPECT_FALSE(platform::Libraries().Load("kernel32.dll", &error));
  EXPECT_EQ(error.code, platform::kLibraryLoadFailed);
  EXPECT_FALSE(error.text.empty());
  // A file that is no library fails without a box for anyone to click.
  Put("Patchw32.dll", "not a library");
  error = {};
  EXPECT_FALSE(platform::Libraries().Load("Patchw32.dll", &error));
  EXPECT_EQ(error.code, platform::kLibraryLoadFailed);
}

}  // namespace
}  // namespace vx
