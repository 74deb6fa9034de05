// The Windows programs themselves under Wine: vxupdate.exe's command line,
// event stream and exit codes, and vxm2stub.exe replacing the file of an
// updater that still runs. (The whole session against a served release is
// the demo's, Demo.WholeSessionWindows.)
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "platform/win32/child_process.h"
#include "platform/win32/utf16.h"
#include "platform/win32/windows_api.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/time_scale.h"
#include "tests/windows/windows_test_support.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using platform::win32::ToUtf16;

struct Finished {
  int code = -1;       // -1: still running at the end of the guard
  std::string output;  // standard output and error, as the programs wrote them
};

// Runs `program` in `folder` with the test's environment and `extra`, and
// reads its output until every process that holds it (a stub and the
// updater it restarts, too) has ended.
Finished RunProgram(const std::string& program, const std::vector<std::string>& argv,
                    const std::string& folder,
                    const std::map<std::string, std::string>& extra = {}) {
  Finished result;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return result;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, 0, nullptr);
  std::wstring environment;
  {
    wchar_t* block = GetEnvironmentStringsW();
    std::map<std::wstring, std::wstring> variables;
    for (const wchar_t* at = block; *at; at += wcslen(at) + 1) {
      std::wstring entry = at;
      size_t equals = entry.find(L'=', 1);
      if (equals != std::wstring::npos)
        variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    FreeEnvironmentStringsW(block);
    // The console, whatever display the machine running the tests has.
    variables[L"VXUPDATE_FRONTEND"] = L"console";
    for (const auto& [name, value] : extra) variables[ToUtf16(name)] = ToUtf16(value);
    for (const auto& [name, value] : variables) environment += name + L"=" + value + L'\0';
    environment += L'\0';
  }
  platform::win32::ChildStart start;
  start.program = ToUtf16(program);
  platform::win32::BuildCommandLine(argv, &start.command_line);
  start.std_input = null_input;
  start.std_output = write_end;
  start.std_error = write_end;
  start.environment = environment.c_str();
  const std::wstring old_folder = fs::current_path().wstring();
  SetCurrentDirectoryW(ToUtf16(folder).c_str());
  PROCESS_INFORMATION info = {};
  const bool started = platform::win32::StartChild(start, &info);
  SetCurrentDirectoryW(old_folder.c_str());
  CloseHandle(write_end);
  CloseHandle(null_input);
  if (!started) {
    CloseHandle(read_end);
    return result;
  }
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.output.append(buffer, got);
  }
  CloseHandle(read_end);
  const DWORD guard = static_cast<DWORD>(testing::Guard(std::chrono::seconds(120)).count());
  DWORD code = 0;
  if (WaitForSingleObject(info.hProcess, guard) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(info.hProcess, &code)) {
    result.code = static_cast<int>(code);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return result;
}

std::vector<nlohmann::json> Events(const std::string& output) {
  std::vector<nlohmann::json> events;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(!line.empty() && line.back() == '\r') << "a line end of its own: " << line;
    events.push_back(nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false));
    EXPECT_FALSE(events.back().is_discarded()) << line;
  }
  return events;
}

class WinProgramsTest : public testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    fs::copy_file(Built("vxupdate.exe"), root_ + "/vxupdate.exe");
    fs::copy_file(Built("unzip.exe"), root_ + "/unzip.exe");
  }
  static std::string Built(const std::string& name) {
    return std::string("Z:") + VX_WINDOWS_GAME_DIR + "/" + name;
  }
  Finished Updater(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& extra = {}) {
    std::vector<std::string> argv = {"vxupdate.exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(root_ + "\\vxupdate.exe", argv, root_, extra);
  }
};

TEST_F(WinProgramsTest, TheCommandLineIsAnsweredAtOnce) {
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    int code;
    const char* says;
  } cases[] = {
      {{"--version"}, {}, 0, "vxupdate 1."},
      {{"--help"}, {}, 0, "Usage: vxupdate [WORD...] [OPTION...]"},
      {{"--no-such-option"}, {}, 1, "--no-such-option"},
      {{"--update"}, {{"VXUPDATE_EVENTS", "JSON"}}, 1, "VXUPDATE_EVENTS takes json, not \"JSON\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Finished run = Updater(c.args, c.environment);
    EXPECT_EQ(run.code, c.code);
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  EXPECT_FALSE(Exists("temp")) << "nothing is written for them";
}

// One JSON event a line, "\n" alone at their ends; the last one says the exit
// code that the process gives.
TEST_F(WinProgramsTest, EventsEndWithTheExitCodeOfTheRun) {
  Finished bare = Updater({"--json", "--update"});
  EXPECT_EQ(bare.code, 5) << bare.output;
  std::vector<nlohmann::json> events = Events(bare.output);
  ASSERT_FALSE(events.empty());
  bool installation = false;
  for (const auto& event : events) {
    if (event.value("event", "") == "installation") {
      installation = true;
      EXPECT_EQ(event["kind"], "none");
      EXPECT_EQ(fs::path(event["folder"].get<std::string>()), fs::path(root_));
    }
  }
  EXPECT_TRUE(installation);
  EXPECT_EQ(events.back()["event"], "exit");
  EXPECT_EQ(events.back()["code"], 5);
  EXPECT_FALSE(Exists("temp")) << "a folder without a game is left as it was";

  // The game holds its mutex: the updater says so and ends with 6.
  platform::MutexCreation game = platform::Sys().CreateNamedMutex("vexmoor2", true);
  ASSERT_TRUE(game.handle && game.handle->Owned());
  Finished running = Updater({"--json", "--update"});
  EXPECT_EQ(running.code, 6) << running.output;
  EXPECT_NE(running.output.find("Other applications for Vexmoor 2 are currently running."),
            std::string::npos);
  events = Events(running.output);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["code"], 6);
}

// The stub starts beside an updater that is still ending (Windows has no
// exec): it waits for the process, not only for the restart lock, before it
// replaces the file, and then starts the new updater with its result word.
TEST_F(WinProgramsTest, TheStubReplacesTheFileOfARunningUpdaterOnceItHasEnded) {
  // The "updater" is the peer program: running until told, then the new one,
  // which writes the command line it was started with.
  fs::remove(root_ + "/vxupdate.exe");
  fs::copy_file(testing::PeerProgram(), root_ + "/vxupdate.exe");
  fs::copy_file(testing::PeerProgram(), root_ + "/vxupdate.new");
  {
    std::ofstream tail(root_ + "/vxupdate.new", std::ios::app | std::ios::binary);
    tail << "the new updater";
  }
  fs::create_directories(root_ + "/utils");
  fs::create_directories(root_ + "/logs");
  fs::copy_file(Built("utils/vxm2stub.exe"), root_ + "/utils/vxm2stub.exe");
  const uintmax_t old_size = fs::file_size(root_ + "/vxupdate.exe");

  platform::ProcessStart updater;
  updater.program = root_ + "\\vxupdate.exe";
  updater.argv = {"vxupdate.exe", "running", root_};
  ASSERT_TRUE(platform::Sys().StartProcess(updater));
  ASSERT_TRUE(testing::WaitForFile("running"));

  // The stub's own output is read to its end, and so is the restarted
  // updater's: started here on a thread, it finishes once both have ended.
  Finished stub;
  std::thread run([&] {
    stub = RunProgram(root_ + "\\utils\\vxm2stub.exe", {"utils\\vxm2stub.exe", "-auto"}, root_);
  });
  Sleep(1500);
  EXPECT_EQ(fs::file_size(root_ + "/vxupdate.exe"), old_size) << "replaced while it ran";
  EXPECT_FALSE(Exists("restarted"));
  Put("release", "1");
  run.join();
  EXPECT_EQ(stub.code, 0) << stub.output;
  EXPECT_EQ(Read("restarted"), "vxupdate.exe\nsuccess\n-auto\n");
  EXPECT_EQ(fs::file_size(root_ + "/vxupdate.exe"), old_size + 15);
  EXPECT_EQ(fs::file_size(root_ + "/vxupdate.bak"), old_size);
  EXPECT_FALSE(Exists("vxupdate.new"));
  const std::string log = Read("logs/vxm2stubLog.txt");
  EXPECT_NE(log.find("ms for the updater"), std::string::npos) << log;
  EXPECT_NE(log.find("vxupdate.exe replaced by vxupdate.new"), std::string::npos) << log;
}

}  // namespace
}  // namespace vx
