// The engine's Win32 disk itself, where Windows differs from POSIX: names are taken
// literally (no wildcards, no devices), read-only files are replaced and removed, the
// lock excludes a second holder and goes with the handle, a held file is EBUSY.
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "tests/windows/engine_windows_util.h"

namespace vxpatch::wintest {
namespace {

// Holds the target folder open as root_, the folder handle that the tests pass with plain names to
// the disk's calls.
class WindowsEngineDisk : public EngineWindowsTest {
 protected:
  void SetUp() override {
    EngineWindowsTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test works with an unopened
    // root_.
    ASSERT_EQ(OpenFolder(disk_, Str(target_), &root_), 0);
  }

  Disk* disk_ = SystemDisk();
  Handle root_;
};

// Covers names that Win32 paths would treat specially: wildcards, separators and devices.
TEST_F(WindowsEngineDisk, NamesAreTakenLiterally) {
  FileInfo info;
  // A wildcard would match the folder's files; a name with one cannot exist.
  for (const char* name : {"*", "game.ex?", "<game.exe>", "data/rules.2da", "data\\rules.2da"}) {
    // The two names with a separator point at a file that is there, yet are not found: a name is
    // one component, never a path. Looking up an impossible name says ENOENT, while creating it
    // says EINVAL.
    EXPECT_EQ(disk_->InfoAt(root_.get(), name, &info), ENOENT) << name;
    int fd;
    EXPECT_EQ(disk_->OpenAt(root_.get(), name, OpenMode::kCreate, &fd), EINVAL) << name;
  }
  // A device name is an ordinary file in the folder, not the device.
  Handle file;
  ASSERT_EQ(OpenAt(disk_, root_.get(), "nul", OpenMode::kCreate, &file), 0);
  ASSERT_EQ(disk_->Write(file.get(), "data", 4), 0);
  ASSERT_EQ(file.Close(), 0);
  // Looked up after the close. The size of 4 shows that the bytes were stored, where the null
  // device would have swallowed them.
  ASSERT_EQ(disk_->InfoAt(root_.get(), "nul", &info), 0);
  EXPECT_EQ(info.kind, Kind::kFile);
  EXPECT_EQ(info.size, 4u);

  std::vector<std::string> names;
  ASSERT_EQ(disk_->ListFolder(root_.get(), &names), 0);
  EXPECT_NE(std::find(names.begin(), names.end(), "Donn\u00e9es"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "nul"), names.end());
  ASSERT_EQ(disk_->InfoAt(root_.get(), "Donn\u00e9es", &info), 0);
  EXPECT_EQ(info.kind, Kind::kFolder);
  // Removed through the disk as well, because an ordinary Win32 path ending in "nul" may mean the
  // device.
  EXPECT_EQ(disk_->UnlinkAt(root_.get(), "nul"), 0);
}

TEST_F(WindowsEngineDisk, ReadOnlyFilesAreReplacedAndRemoved) {
  for (const char* name : {"game.exe", "empty.txt"}) {
    ASSERT_TRUE(SetFileAttributesW((target_ / name).c_str(), FILE_ATTRIBUTE_READONLY));
  }
  FileInfo info;
  ASSERT_EQ(disk_->InfoAt(root_.get(), "game.exe", &info), 0);
  // The read-only attribute shows up as a mode without write bits.
  EXPECT_EQ(info.mode, 0444u);
  // The read-only file is the target of this rename, which Windows refuses by default; the
  // contents compared below prove that big.pak took its place.
  EXPECT_EQ(disk_->RenameAt(root_.get(), "big.pak", root_.get(), "game.exe"), 0);
  EXPECT_EQ(disk_->UnlinkAt(root_.get(), "empty.txt"), 0);
  EXPECT_EQ(ReadFile(target_ / "game.exe"), ReadFile(OldTree() / "big.pak"));
  EXPECT_FALSE(fs::exists(target_ / "empty.txt"));
}

TEST_F(WindowsEngineDisk, LockExcludesASecondHolderAndGoesWithItsHandle) {
  int first, second;
  ASSERT_EQ(disk_->Lock(root_.get(), ".vxpatch.lock", &first), 0);
  // The second attempt fails at once instead of waiting, even though the same process and disk
  // object hold the lock.
  EXPECT_EQ(disk_->Lock(root_.get(), ".vxpatch.lock", &second), EWOULDBLOCK);
  disk_->Unlock(root_.get(), ".vxpatch.lock", first);
  EXPECT_FALSE(fs::exists(target_ / ".vxpatch.lock"));
  // Taking the lock again shows that Unlock left nothing behind that would block the next holder.
  ASSERT_EQ(disk_->Lock(root_.get(), ".vxpatch.lock", &second), 0);
  disk_->Unlock(root_.get(), ".vxpatch.lock", second);
}

TEST_F(WindowsEngineDisk, FileHeldWithoutSharingDeletionIsBusy) {
  // The check must leave the file where it is and keep no handle, or the steps below would fail.
  EXPECT_EQ(disk_->CheckMovable(root_.get(), "game.exe"), 0);
  // Sharing for reading alone denies others the delete access that a rename needs, so both calls
  // below report EBUSY.
  HANDLE held = CreateFileW((target_ / "game.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(disk_->CheckMovable(root_.get(), "game.exe"), EBUSY);
  EXPECT_EQ(disk_->RenameAt(root_.get(), "game.exe", root_.get(), "moved.exe"), EBUSY);
  CloseHandle(held);
  EXPECT_EQ(disk_->CheckMovable(root_.get(), "game.exe"), 0);
}

TEST_F(WindowsEngineDisk, FoldersSyncAndTellTheirFreeSpace) {
  Handle data;
  ASSERT_EQ(OpenAt(disk_, root_.get(), "data", OpenMode::kFolder, &data), 0);
  // Flushing must work on a folder's handle too, not just on a file's.
  EXPECT_EQ(disk_->Sync(data.get()), 0);
  uint64_t free_bytes = 0;
  ASSERT_EQ(disk_->FreeSpace(data.get(), &free_bytes), 0);
  EXPECT_GT(free_bytes, 0u);
  int fd;
  // Opening with the wrong mode for the kind gives the POSIX errors: ENOTDIR for a file opened as
  // a folder, EISDIR for a folder opened for reading.
  EXPECT_EQ(disk_->OpenAt(root_.get(), "game.exe", OpenMode::kFolder, &fd), ENOTDIR);
  EXPECT_EQ(disk_->OpenAt(root_.get(), "data", OpenMode::kRead, &fd), EISDIR);
  EXPECT_EQ(disk_->OpenFolder(Str(target_ / "missing"), &fd), ENOENT);
}

}  // namespace
}  // namespace vxpatch::wintest
