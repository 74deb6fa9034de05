// The engine's apply on Windows, on patches that the Linux vxpatch built: both formats
// turn the old release into the new one byte for byte, each error leaves the folder as
// it was, and a file that another program holds is an error of its own.
#include <algorithm>
#include <functional>
#include <memory>

#include "tests/windows/engine_windows_util.h"
#include "vxpatch/errors.h"
#include "vxpatch/format.h"

namespace vxpatch::wintest {
namespace {

class WindowsEngineApply : public EngineWindowsTest,
                           public ::testing::WithParamInterface<uint32_t> {};

// A read-only game file (as installed from a disc) is replaced and stays read-only, and
// nothing of the engine's own is left behind. Format 3 moves the program's code.
TEST_P(WindowsEngineApply, TurnsTheOldReleaseIntoTheNew) {
  if (GetParam() >= 3) {
    const std::string bytes = ReadFile(Patch(GetParam()));
    MemorySource source(bytes);
    PatchIndex index;
    ASSERT_TRUE(ReadPatch(source, &index).ok());
    for (const Entry& entry : index.entries) {
      if (entry.path == "game.exe") {
        EXPECT_TRUE(entry.flags & kFlagTransform);
      }
    }
  }
  ASSERT_TRUE(SetFileAttributesW((target_ / "game.exe").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(Apply(GetParam()), 0u);
  EXPECT_TRUE(Errors().empty()) << Errors()[0];
  EXPECT_EQ(ReadTree(target_), ReadTree(NewTree()));
  EXPECT_TRUE(GetFileAttributesW((target_ / "game.exe").c_str()) & FILE_ATTRIBUTE_READONLY);

  ASSERT_FALSE(calls_.empty());
  std::vector<uint32_t> ids;
  for (const Call& call : calls_) {
    if (call.id == kMsgFileCount || call.id == kMsgFileStart || call.id == kMsgFileDone) {
      ids.push_back(call.id);
    }
  }
  ASSERT_GE(ids.size(), 3u);
  EXPECT_EQ(ids.front(), uint32_t{kMsgFileCount});
  EXPECT_EQ(ids.back(), uint32_t{kMsgFileDone});
  std::vector<std::string> started;
  for (const Call& call : calls_) {
    if (call.id == kMsgFileStart) started.push_back(call.text);
  }
  EXPECT_NE(std::find(started.begin(), started.end(), "Donn\u00e9es/caf\u00e9.2da"), started.end());

  EXPECT_EQ(Apply(GetParam()), 0u) << "a second apply finds everything new";
  EXPECT_EQ(ReadTree(target_), ReadTree(NewTree()));
}

// The first format and the newest: the undo does not depend on how the bytes are coded.
class WindowsEngineStop : public WindowsEngineApply {};

TEST_P(WindowsEngineStop, StoppedAtAnyCallbackKeepsTheOldRelease) {
  ASSERT_EQ(Apply(GetParam()), 0u);
  const size_t callbacks = calls_.size();
  const Tree old_tree = ReadTree(OldTree());
  // Every third callback and the last few (the commit), to keep the run short.
  for (size_t at = 1; at <= callbacks; at += (at + 6 >= callbacks ? 1 : 3)) {
    ResetTarget();
    EXPECT_EQ(Apply(GetParam(), at), kResultStopped) << "stopped at callback " << at;
    ASSERT_EQ(ReadTree(target_), old_tree) << "stopped at callback " << at;
  }
}

struct ErrorCase {
  const char* name;
  uint32_t expected;
  // Spoils the target folder or the patch (a copy) before the apply.
  std::function<void(const fs::path& target, const fs::path& patch)> spoil;
  const char* file = "";  // the file the error names, the last one announced
};

class WindowsEngineErrors : public EngineWindowsTest,
                            public ::testing::WithParamInterface<std::tuple<ErrorCase, uint32_t>> {
};

TEST_P(WindowsEngineErrors, ReportsTheNumberAndChangesNothing) {
  const auto& [c, version] = GetParam();
  const fs::path patch = work_ / "update.rtp";
  fs::copy_file(Patch(version), patch);
  c.spoil(target_, patch);
  const Tree spoiled = fs::exists(target_) ? ReadTree(target_) : Tree();

  ApplyOptions options;
  options.skip_new = true;
  calls_.clear();
  const uint32_t result =
      ApplyPatch(Str(target_), Str(patch), options, [&](uint32_t id, void* param) {
        calls_.push_back(Record(id, param));
        return true;
      });
  EXPECT_EQ(result, c.expected);
  const std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("vxpatch: ept" + std::to_string(c.expected) + " "), std::string::npos)
      << errors[0];
  if (*c.file) {
    EXPECT_EQ(LastAnnounced(), c.file);
    EXPECT_NE(errors[0].find(c.file), std::string::npos) << errors[0];
  }
  if (fs::exists(target_)) {
    EXPECT_EQ(ReadTree(target_), spoiled);
  }
}

void Flip(const fs::path& patch, size_t at) {
  std::string bytes = ReadFile(patch);
  bytes[at % bytes.size()] ^= 0x10;
  WriteFile(patch, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, WindowsEngineErrors,
    ::testing::Combine(
        ::testing::Values(ErrorCase{"TargetMissing", kNoTargetFolder,
                                    [](const fs::path& target, const fs::path&) {
                                      fs::remove_all(target);
                                    }},
                          ErrorCase{
                              "PatchMissing", kNoPatchFile,
                              [](const fs::path&, const fs::path& patch) { fs::remove(patch); }},
                          ErrorCase{"PatchIsAFolder", kPatchUnreadable,
                                    [](const fs::path&, const fs::path& patch) {
                                      fs::remove(patch);
                                      fs::create_directory(patch);
                                    }},
                          ErrorCase{"NewerFormat", kIncompatibleFormat,
                                    [](const fs::path&, const fs::path& patch) {
                                      std::string bytes = ReadFile(patch);
                                      bytes[8] = static_cast<char>(kFormatVersion + 1);
                                      ResealPatch(&bytes);
                                      WriteFile(patch, bytes);
                                    }},
                          ErrorCase{"FlippedBit", kInvalidPatch,
                                    [](const fs::path&, const fs::path& patch) {
                                      Flip(patch, fs::file_size(patch) / 2);
                                    }},
                          ErrorCase{"Truncated", kInvalidPatch,
                                    [](const fs::path&, const fs::path& patch) {
                                      fs::resize_file(patch, fs::file_size(patch) - 100);
                                    }},
                          ErrorCase{"OldFileMissing", kOldFileMissing,
                                    [](const fs::path& target, const fs::path&) {
                                      fs::remove(target / "data" / "rules.2da");
                                    },
                                    "data/rules.2da"},
                          ErrorCase{"AddedFileInTheWay", kNewFileExists,
                                    [](const fs::path& target, const fs::path&) {
                                      WriteFile(target / "data" / "added.txt",
                                                "the player's own file");
                                    },
                                    "data/added.txt"},
                          ErrorCase{"OldFileIsAFolder", kOldFileOpen,
                                    [](const fs::path& target, const fs::path&) {
                                      fs::remove(target / "game.exe");
                                      fs::create_directory(target / "game.exe");
                                    },
                                    "game.exe"},
                          ErrorCase{"WrongContents", kWrongContents,
                                    [](const fs::path& target, const fs::path&) {
                                      std::string bytes = ReadFile(target / "game.exe");
                                      bytes[100] ^= 1;
                                      WriteFile(target / "game.exe", bytes);
                                    },
                                    "game.exe"},
                          ErrorCase{"WrongSize", kWrongContents,
                                    [](const fs::path& target, const fs::path&) {
                                      WriteFile(target / "big.pak", "short");
                                    },
                                    "big.pak"},
                          ErrorCase{"DeletedFileChanged", kWrongContents,
                                    [](const fs::path& target, const fs::path&) {
                                      WriteFile(target / "data" / "old.txt", "to be removed!");
                                    },
                                    "data/old.txt"}),
        // The first format, whose check hashes every old file, and the newest.
        ::testing::Values(1u, kFormatVersion)),
    [](const ::testing::TestParamInfo<std::tuple<ErrorCase, uint32_t>>& info) {
      return std::string(std::get<0>(info.param).name) + "V" +
             std::to_string(std::get<1>(info.param));
    });

// Another program's handle on a game file, as the game holds its files.
class Held {
 public:
  Held(const fs::path& path, DWORD share)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Held() { Release(); }
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (ok()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

TEST_P(WindowsEngineApply, FileHeldByAnotherProgramIsInUseAndChangesNothing) {
  const Tree old_tree = ReadTree(target_);
  // Shared for reading only, and not at all: neither lets the file be moved aside.
  for (const auto& [file, share] :
       {std::pair{"big.pak", DWORD{FILE_SHARE_READ}}, std::pair{"data/old.txt", DWORD{0}}}) {
    Held held(target_ / U8(file), share);
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(Apply(GetParam()), uint32_t{kFileInUse}) << file;
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0],
              std::string("vxpatch: ept38 the file is in use by another program: ") + file);
    EXPECT_EQ(LastAnnounced(), file);
    held.Release();
    EXPECT_EQ(ReadTree(target_), old_tree) << file;
  }
  EXPECT_EQ(Apply(GetParam()), 0u);
  EXPECT_EQ(ReadTree(target_), ReadTree(NewTree()));
}

// Held only once the check is over: the commit meets the sharing violation half way
// and puts back what it had already put in place.
TEST_P(WindowsEngineApply, FileHeldDuringTheCommitIsInUseAndUndone) {
  ASSERT_EQ(Apply(GetParam()), 0u);
  std::string last;  // the last old file to be put in place
  for (const Call& call : calls_) {
    if (call.id == kMsgCommit && fs::exists(OldTree() / U8(call.text)) &&
        fs::exists(NewTree() / U8(call.text))) {
      last = call.text;
    }
  }
  ASSERT_FALSE(last.empty());
  ResetTarget();
  const Tree old_tree = ReadTree(target_);
  std::unique_ptr<Held> held;
  EXPECT_EQ(Apply(GetParam(), 0, nullptr,
                  [&](const Call& call) {
                    if (call.id == kMsgCommit && !held) {
                      held = std::make_unique<Held>(target_ / U8(last), FILE_SHARE_READ);
                    }
                  }),
            uint32_t{kFileInUse});
  ASSERT_TRUE(held && held->ok());
  held.reset();
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("ept38 the file is in use by another program: " + last),
            std::string::npos)
      << Errors()[0];
  EXPECT_EQ(ReadTree(target_), old_tree);
}

// A running program's image is held sharing deletion: it can be moved aside, so the
// apply goes ahead, and its backup goes once the program lets go of it.
TEST_P(WindowsEngineApply, FileHeldSharingDeletionIsPatched) {
  Held held(target_ / "game.exe", FILE_SHARE_READ | FILE_SHARE_DELETE);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(Apply(GetParam()), 0u);
  held.Release();
  EXPECT_EQ(ReadTree(target_), ReadTree(NewTree()));
}

// Another apply holds the folder's lock file: busy, and nothing is touched.
TEST_P(WindowsEngineApply, FolderLockedByAnotherApplyIsBusy) {
  const Tree old_tree = ReadTree(target_);
  HANDLE lock = CreateFileW((target_ / ".vxpatch.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Apply(GetParam()), kResultBusy);
  CloseHandle(lock);
  EXPECT_EQ(ReadTree(target_), old_tree);
  EXPECT_EQ(Apply(GetParam()), 0u);
}

std::string VersionName(const ::testing::TestParamInfo<uint32_t>& info) {
  return "V" + std::to_string(info.param);
}
INSTANTIATE_TEST_SUITE_P(Versions, WindowsEngineApply, ::testing::Range(1u, kFormatVersion + 1),
                         VersionName);
INSTANTIATE_TEST_SUITE_P(Versions, WindowsEngineStop, ::testing::Values(1u, kFormatVersion),
                         VersionName);

}  // namespace
}  // namespace vxpatch::wintest
