// All or nothing on Windows: a second program applies a patch and is killed with
// TerminateProcess at chosen points of the apply; the next apply's recovery leaves the
// old or the new release, never a mixture, and the apply after it the new one.
#include <windows.h>

#include <chrono>

#include "tests/support/time_scale.h"
#include "tests/windows/engine_windows_util.h"
#include "vxpatch/format.h"

namespace vxpatch::wintest {
namespace {

class WindowsEngineKill : public EngineWindowsTest {
 protected:
  // Runs vxengine_child.exe, beside this program, on the target: its exit code.
  DWORD RunChild(uint64_t die_before) {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_TRUE(length > 0 && length < MAX_PATH);
    const fs::path child = fs::path(self).parent_path() / L"vxengine_child.exe";
    std::wstring command = L"\"" + child.wstring() + L"\" \"" + target_.wstring() + L"\" \"" +
                           Patch(kFormatVersion).wstring() + L"\" " + std::to_wstring(die_before);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(child.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
      ADD_FAILURE() << "cannot start " << Str(child) << ": " << GetLastError();
      return 0;
    }
    CloseHandle(process.hThread);
    // A guard against a hang only, far beyond what an apply of 3 MiB takes.
    const auto guard = vx::testing::Guard(std::chrono::minutes(2));
    EXPECT_EQ(WaitForSingleObject(process.hProcess, static_cast<DWORD>(guard.count())),
              WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return code;
  }

  // The next apply recovers first; stopped at its first callback, it shows what the
  // recovery left.
  void ExpectRecoveredThenApplied(const std::string& where) {
    Apply(kFormatVersion, 1);
    const Tree recovered = ReadTree(target_);
    EXPECT_TRUE(recovered == old_tree_ || recovered == new_tree_) << where;
    ASSERT_EQ(Apply(kFormatVersion), 0u) << where;
    ASSERT_EQ(ReadTree(target_), new_tree_) << where;
  }

  const Tree old_tree_ = ReadTree(OldTree());
  const Tree new_tree_ = ReadTree(NewTree());
};

TEST_F(WindowsEngineKill, KilledApplyEndsOldOrNewAfterRecovery) {
  // The counted calls of a whole apply, made here, give the points to die at.
  CountingDisk counting;
  counting.Record(true);
  ASSERT_EQ(Apply(kFormatVersion, 0, &counting), 0u);
  const std::vector<std::string> log = counting.log();
  std::vector<uint64_t> points;
  const auto first = [&](const std::string& prefix, size_t from = 0) -> uint64_t {
    for (size_t i = from; i < log.size(); ++i) {
      if (log[i].rfind(prefix, 0) == 0) return i + 1;
    }
    return 0;
  };
  const uint64_t journal = first("open .vxpatch.journal");
  const uint64_t mark = first("open .vxpatch.journal", journal);  // the "staged" mark
  const uint64_t renames = first("rename");
  uint64_t last_rename = renames;
  for (size_t i = renames; i < log.size(); ++i) {
    if (log[i].rfind("rename", 0) == 0) last_rename = i + 1;
  }
  ASSERT_TRUE(journal && mark > journal && renames > mark) << "calls: " << log.size();
  // Each phase: the journal half written, new files half written, everything but the
  // mark, the commit at its start, with an old file moved aside, half way and at its
  // end, the backups' removal, the journal's removal.
  for (uint64_t point :
       {journal + 1, journal + 2, (journal + mark) / 2, mark, renames, renames + 1,
        (renames + last_rename) / 2, last_rename, last_rename + 1, uint64_t{log.size()}}) {
    if (points.empty() || points.back() != point) points.push_back(point);
  }
  size_t committing = 0;  // kills that left a staged journal, which the recovery finishes
  for (uint64_t point : points) {
    ResetTarget();
    const std::string where =
        "killed before call " + std::to_string(point) + " (" + log[point - 1] + ")";
    ASSERT_EQ(RunChild(point), CountingDisk::kKilled) << where;
    // The system closed the killed apply's lock, and so removed it.
    EXPECT_FALSE(fs::exists(target_ / ".vxpatch.lock")) << where;
    const fs::path journal_file = target_ / ".vxpatch.journal";
    committing +=
        fs::exists(journal_file) && ReadFile(journal_file).find("\nstaged\n") != std::string::npos;
    ExpectRecoveredThenApplied(where);
  }
  EXPECT_GE(committing, 3u);
}

// Killed in the commit, then killed again while the next apply finishes it.
TEST_F(WindowsEngineKill, KilledRecoveryIsRecoveredAgain) {
  CountingDisk counting;
  counting.Record(true);
  ASSERT_EQ(Apply(kFormatVersion, 0, &counting), 0u);
  const std::vector<std::string> log = counting.log();
  uint64_t second_rename = 0;
  for (size_t i = 0, seen = 0; i < log.size() && !second_rename; ++i) {
    if (log[i].rfind("rename", 0) == 0 && ++seen == 2) second_rename = i + 1;
  }
  ASSERT_GT(second_rename, 0u);
  ResetTarget();
  ASSERT_EQ(RunChild(second_rename + 1), CountingDisk::kKilled);
  ASSERT_TRUE(fs::exists(target_ / ".vxpatch.journal"));
  // The recovery takes the lock and renames: die before its second rename.
  ASSERT_EQ(RunChild(3), CountingDisk::kKilled);
  ExpectRecoveredThenApplied("recovery killed");
}

}  // namespace
}  // namespace vxpatch::wintest
