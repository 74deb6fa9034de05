// Each error number the engine gives, and that an apply that fails leaves the
// target folder exactly as it was.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>

#include "tests/engine/engine_test_util.h"
#include "vxpatch/format.h"

namespace vxpatch::testing {
namespace {

const Tree kBefore = {{"data", kFolder},
                      {"data/rules.2da", Words(1, 5000)},
                      {"data/old.txt", "to be removed"},
                      {"game.exe", Bytes(2, 40000)}};
const Tree kAfter = {{"data", kFolder},
                     {"data/rules.2da", Words(3, 5200)},
                     {"data/added.txt", "new in this release"},
                     {"game.exe", Edit(Bytes(2, 40000), 7, 20)}};

// The patch with its index changed by `change`, sealed again.
std::string Reassemble(const std::string& patch,
                       const std::function<void(std::vector<Entry>&)>& change,
                       uint32_t version = kFormatVersion) {
  MemorySource source(patch);
  PatchIndex index;
  EXPECT_TRUE(ReadPatch(source, &index).ok());
  change(index.entries);
  const uint64_t data_end = index.entries.empty() ? kPreludeSize : [&] {
    uint64_t end = kPreludeSize;
    for (const Entry& entry : index.entries) {
      for (const Segment& segment : entry.segments) end += segment.data_length;
    }
    return end;
  }();
  return AssemblePatch(std::string_view(patch).substr(kPreludeSize, data_end - kPreludeSize),
                       index.entries, version);
}

Entry* Find(std::vector<Entry>& entries, const std::string& path) {
  for (Entry& entry : entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

struct ErrorCase {
  const char* name;
  uint32_t expected;
  // Spoils the target, the patch or the disk before the apply.
  std::function<void(const std::string& target, const std::string& patch, FaultDisk& disk)> spoil;
  const char* file = "";  // the file the error names, announced by a 7 just before
};

class ApplyErrorTest : public EngineTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ApplyErrorTest, ReportsTheNumberAndChangesNothing) {
  const ErrorCase& c = GetParam();
  Prepare(kBefore, kAfter);
  FaultDisk disk;
  c.spoil(target_, patch_, disk);
  const Tree spoiled = fs::exists(target_) ? ReadTree(target_) : Tree();

  EXPECT_EQ(Apply(true, &disk), c.expected);
  const std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("vxpatch: ept" + std::to_string(c.expected) + " "), std::string::npos)
      << errors[0];
  if (*c.file) {
    ASSERT_GE(calls_.size(), 2u);
    EXPECT_EQ(calls_[calls_.size() - 2].id, kMsgFileStart);
    EXPECT_EQ(calls_[calls_.size() - 2].text, c.file);
    EXPECT_NE(errors[0].find(c.file), std::string::npos);
  }
  if (fs::exists(target_)) {
    EXPECT_EQ(ReadTree(target_), spoiled);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ApplyErrorTest,
    ::testing::Values(ErrorCase{"TargetMissing", kNoTargetFolder,
                                [](const std::string& target, const std::string&, FaultDisk&) {
                                  fs::remove_all(target);
                                }},
                      ErrorCase{"PatchMissing", kNoPatchFile,
                                [](const std::string&, const std::string& patch, FaultDisk&) {
                                  fs::remove(patch);
                                }},
                      ErrorCase{"PatchIsAFolder", kPatchUnreadable,
                                [](const std::string&, const std::string& patch, FaultDisk&) {
                                  fs::remove(patch);
                                  fs::create_directory(patch);
                                }},
                      ErrorCase{"NewerFormat", kIncompatibleFormat,
                                [](const std::string&, const std::string& patch, FaultDisk&) {
                                  WriteFile(patch, Reassemble(
                                                       ReadFile(patch), [](auto&) {}, 2));
                                }},
                      ErrorCase{"FlippedBit", kInvalidPatch,
                                [](const std::string&, const std::string& patch, FaultDisk&) {
                                  std::string bytes = ReadFile(patch);
                                  bytes[bytes.size() / 2] ^= 0x10;
                                  WriteFile(patch, bytes);
                                }},
                      ErrorCase{"OldFileMissing", kOldFileMissing,
                                [](const std::string& target, const std::string&, FaultDisk&) {
                                  fs::remove(target + "/data/rules.2da");
                                },
                                "data/rules.2da"},
                      ErrorCase{"AddedFileInTheWay", kNewFileExists,
                                [](const std::string& target, const std::string&, FaultDisk&) {
                                  WriteFile(target + "/data/added.txt", "the user's own file");
                                },
                                "data/added.txt"},
                      ErrorCase{"OldFileIsAFolder", kOldFileOpen,
                                [](const std::string& target, const std::string&, FaultDisk&) {
                                  fs::remove(target + "/game.exe");
                                  fs::create_directory(target + "/game.exe");
                                },
                                "game.exe"},
                      ErrorCase{"WriteFails", kWriteFailure,
                                [](const std::string&, const std::string&, FaultDisk& disk) {
                                  disk.Fail("write", ".new", EIO);
                                }},
                      ErrorCase{"SyncFails", kWriteFailure,
                                [](const std::string&, const std::string&, FaultDisk& disk) {
                                  disk.Fail("sync", ".new", EIO);
                                }},
                      ErrorCase{"ReadFails", kReadFailure,
                                [](const std::string&, const std::string&, FaultDisk& disk) {
                                  disk.Fail("read", "game.exe", EIO);
                                },
                                "game.exe"},
                      ErrorCase{"RenameFailsDuringTheCommit", kRenameFailure,
                                [](const std::string&, const std::string&, FaultDisk& disk) {
                                  disk.Fail("rename", ".new -> game.exe", EIO);
                                }},
                      ErrorCase{"NewFileDoesNotVerify", kVerifyFailed,
                                [](const std::string&, const std::string& patch, FaultDisk&) {
                                  WriteFile(
                                      patch,
                                      Reassemble(ReadFile(patch), [](std::vector<Entry>& entries) {
                                        Find(entries, "game.exe")->new_sha[0] ^= 1;
                                      }));
                                }},
                      ErrorCase{"DiskFull", kDiskSpace,
                                [](const std::string&, const std::string&, FaultDisk& disk) {
                                  disk.SetFreeSpace(4096);
                                }},
                      ErrorCase{"WrongContents", kWrongContents,
                                [](const std::string& target, const std::string&, FaultDisk&) {
                                  WriteFile(target + "/game.exe", Bytes(99, 40000));
                                },
                                "game.exe"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// Links in the target are never followed, so nothing outside it is read or written.
TEST_F(EngineTest, OldFileBehindALinkIsRefused) {
  Prepare({{"data", kFolder}, {"data/rules.2da", "1"}},
          {{"data", kFolder}, {"data/rules.2da", "2"}});
  const std::string outside = work_ + "/outside";
  fs::create_directory(outside);
  fs::rename(target_ + "/data", outside + "/data");
  fs::create_directory_symlink(outside + "/data", target_ + "/data");
  const Tree before_outside = ReadTree(outside);
  const Tree before = ReadTree(target_);
  EXPECT_EQ(Apply(), kOldFileOpen);
  EXPECT_EQ(ReadTree(outside), before_outside);
  EXPECT_EQ(ReadTree(target_), before);
}

TEST_F(EngineTest, AddedFileBehindALinkIsRefused) {
  Prepare({{"data", kFolder}}, {{"data", kFolder}, {"data/added.txt", "x"}});
  const std::string outside = work_ + "/outside";
  fs::create_directory(outside);
  fs::remove(target_ + "/data");
  fs::create_directory_symlink(outside, target_ + "/data");
  EXPECT_EQ(Apply(), kNewFileCreate);
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(EngineTest, TemporaryFileCannotBeCreated) {
  Prepare(kBefore, kAfter);
  FaultDisk disk;
  disk.Fail("create", ".new", EACCES, 1);  // the second file's
  EXPECT_EQ(Apply(true, &disk), kTempFile);
  EXPECT_EQ(ReadTree(target_), ReadTree(old_));
}

TEST_F(EngineTest, UnknownOptionOrBadCommand) {
  for (const char* command : {"\"a\" \"b\" -x ", "\"a\" ", "\"a\" \"b\" \"c\"", "\"a\" \"b"}) {
    std::vector<std::string> texts;
    EXPECT_EQ(RunCommand(command, {}), kBadCommand) << command;
    EXPECT_EQ(RunCommand(command,
                         [&](uint32_t id, void* param) {
                           if (id == kMsgError) texts.push_back(static_cast<const char*>(param));
                           return false;
                         }),
              kResultStopped);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("vxpatch: ept1 ", 0), 0u) << texts[0];
  }
}

TEST_F(EngineTest, ErrorWithoutCallbackIsTheResult) {
  Prepare(kBefore, kAfter);
  WriteFile(target_ + "/game.exe", "changed by the user");
  EXPECT_EQ(ApplyPatch(target_, patch_, {}, {}), kWrongContents);
}

TEST_F(EngineTest, StopAnswerToAnErrorGivesStopped) {
  Prepare(kBefore, kAfter);
  WriteFile(target_ + "/game.exe", "changed by the user");
  EXPECT_EQ(ApplyPatch(target_, patch_, {}, [](uint32_t id, void*) { return id != kMsgError; }),
            kResultStopped);
}

TEST_F(EngineTest, AnotherApplyHoldsTheFolder) {
  Prepare(kBefore, kAfter);
  const int fd = open((target_ + "/.vxpatch.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(Apply(), kResultBusy);
  EXPECT_TRUE(calls_.empty());
  close(fd);
  fs::remove(target_ + "/.vxpatch.lock");
  EXPECT_EQ(Apply(), 0u);
  EXPECT_EQ(ReadTree(target_), ReadTree(new_));
}

}  // namespace
}  // namespace vxpatch::testing
