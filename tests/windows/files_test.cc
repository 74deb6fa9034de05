// The Win32 file layer on a real Windows file system (Wine's, here).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/win32/windows_api.h"
#include "tests/support/scratch_folder.h"

namespace vx {
namespace {

using platform::FileErrorCause;
using platform::Files;
using platform::OpenMode;
namespace fs = std::filesystem;

// The tests act on a scratch folder through platform::Files and check the outcome by another route
// where they can: Read, std::filesystem, raw attributes or a handle opened directly. Relative
// names work because root_ is the current folder, which the last test confirms; a test that
// changes the current folder has to change it back.
class WinFilesTest : public testing::ScratchFolderTest {
 protected:
  std::vector<std::string> Names(const std::string& pattern) {
    std::vector<std::string> names;
    for (const auto& entry : Files().FindFiles(pattern)) names.push_back(entry.name);
    // Sorting makes the expected lists independent of the order the file system reports. It
    // compares bytes, so capitals come first: "VXM2main.EXE" stands before "data".
    std::sort(names.begin(), names.end());
    return names;
  }
  // Asks Windows directly, so the layer's own answers are not checked against themselves. A
  // missing name gives a value with every bit set, so a flag test means something only for a file
  // that exists.
  DWORD AttributesOf(const std::string& relative) {
    return GetFileAttributesW((fs::path(root_) / relative).wstring().c_str());
  }
};

TEST_F(WinFilesTest, PathsTakeEitherSeparatorAndNativePathsShowTheNamesOnDisk) {
  Put("Data/2DA_X2.zip", "zip");
  std::string text;
  EXPECT_TRUE(platform::ReadWholeFile("data\\2da_x2.ZIP", &text));
  EXPECT_EQ(text, "zip");
  // A doubled separator counts as one, and the next check shows that a trailing one is accepted on
  // a folder.
  EXPECT_TRUE(Files().Exists("DATA//2da_x2.zip"));
  EXPECT_TRUE(Files().IsDirectory("data\\"));
  EXPECT_EQ(Files().FileSize("data/2DA_x2.zip"), 3);
  // '/' between components, as unzip.exe prints them; existing ones as on disk.
  EXPECT_EQ(Files().NativePath("data\\\\2da_x2.zip"), "Data/2DA_X2.zip");
  // The two rules meet in one path: "DATA" exists and takes its spelling on disk, "Data", while
  // "new" and "File.txt" do not exist and stay as given.
  EXPECT_EQ(Files().NativePath("DATA\\new\\File.txt"), "Data/new/File.txt");
  std::string root = root_;
  std::replace(root.begin(), root.end(), '\\', '/');
  EXPECT_EQ(Files().NativePath(root_ + "\\data\\2DA_x2.zip"), root + "/Data/2DA_X2.zip");
  // A new file keeps the name as given.
  ASSERT_TRUE(platform::WriteWholeFile("DATA\\New.TXT", "n"));
  EXPECT_EQ(Names("data\\*.txt"), std::vector<std::string>{"New.TXT"});
  // Non-ASCII names go through as UTF-8.
  ASSERT_TRUE(platform::WriteWholeFile("caf\xc3\xa9.ini", "x"));
  // The bytes c3 a9 must arrive as the single character U+00E9; read in a single-byte code page
  // they would make two characters and this wide name would not exist.
  EXPECT_TRUE(fs::exists(fs::path(root_) / L"caf\u00e9.ini"));
  EXPECT_EQ(Names("CAF*"), std::vector<std::string>{"caf\xc3\xa9.ini"});
}

// The registry's "Location" of the game against the updater's own folder.
TEST_F(WinFilesTest, SamePathsDifferOnlyInLetterCaseAndSeparators) {
  Put("Vexmoor 2/dialog.tlk", "tlk");
  std::string upper = root_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(Files().SamePath(root_ + "\\Vexmoor 2", upper + "/VEXMOOR 2"));
  // Neither path exists below the folder, so the comparison cannot depend on opening the files.
  // The last components are a small and a capital e with acute, so letter case is ignored beyond
  // ASCII too.
  EXPECT_TRUE(Files().SamePath("vexmoor 2\\Missing\\\xc3\xa9", "VEXMOOR 2/missing/\xc3\x89"));
  EXPECT_FALSE(Files().SamePath(root_ + "\\Vexmoor 2", root_ + "\\Vexmoor 3"));
  // A path that merely begins with the other one is not the same path.
  EXPECT_FALSE(Files().SamePath("Vexmoor 2", "Vexmoor 2\\dialog.tlk"));
}

TEST_F(WinFilesTest, WildcardsMatchWithoutRegardToCaseAndListNoDotEntries) {
  Put("vxm2.exe", "1234");
  Put("VXM2main.EXE", "1");
  Put("readme.txt", "");
  fs::create_directories(fs::path(root_) / "data");
  EXPECT_EQ(Names("*.exe"), (std::vector<std::string>{"VXM2main.EXE", "vxm2.exe"}));
  // "?" stands for one character here: "vxm2.exe" fits, "VXM2main.EXE" has four too many.
  EXPECT_EQ(Names("vxm?.exe"), std::vector<std::string>{"vxm2.exe"});
  // As usual on Windows, "*.*" also matches a name without a dot, such as "data". The exact list
  // also shows that "." and ".." are left out.
  EXPECT_EQ(Names("*.*"),
            (std::vector<std::string>{"VXM2main.EXE", "data", "readme.txt", "vxm2.exe"}));
  EXPECT_TRUE(Names("missing\\*").empty());
  auto entries = Files().FindFiles("d*");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].is_directory);
  EXPECT_EQ(Files().FindFiles("vxm2.exe").at(0).size, 4u);
}

TEST_F(WinFilesTest, OpenFailuresNameTheirCause) {
  struct Case {
    const char* path;
    OpenMode mode;
    FileErrorCause cause;
  };
  Put("plain", "x");
  fs::create_directories(fs::path(root_) / "folder");
  // A missing last component and a missing folder above it are different causes: the first is
  // kFileNotFound, the second kBadPath, for reading and writing alike.
  const Case cases[] = {
      {"missing.txt", OpenMode::kRead, FileErrorCause::kFileNotFound},
      {"missing\\below.txt", OpenMode::kRead, FileErrorCause::kBadPath},
      {"missing\\below.txt", OpenMode::kWriteTruncate, FileErrorCause::kBadPath},
      {"folder", OpenMode::kRead, FileErrorCause::kAccessDenied},
      {"", OpenMode::kRead, FileErrorCause::kBadPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Reset for each case, so a cause left by the case before cannot pass for this one.
    FileErrorCause cause = FileErrorCause::kNone;
    EXPECT_FALSE(Files().Open(c.path, c.mode, &cause));
    EXPECT_EQ(cause, c.cause);
  }
  // A file held open without sharing cannot be opened again.
  HANDLE held = CreateFileW((fs::path(root_) / "plain").wstring().c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  FileErrorCause cause = FileErrorCause::kNone;
  // The share mode of 0 above refuses even a second reader until held is closed.
  EXPECT_FALSE(Files().Open("plain", OpenMode::kRead, &cause));
  EXPECT_EQ(cause, FileErrorCause::kSharingViolation);
  CloseHandle(held);
}

TEST_F(WinFilesTest, ModesTruncateAppendAndReadWrite) {
  Put("log.txt", "old contents");
  {
    // The block closes the file before Read looks at it.
    auto file = Files().Open("log.txt", OpenMode::kWriteTruncate);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->Write("new", 3));
    EXPECT_TRUE(file->Sync());
  }
  EXPECT_EQ(Read("log.txt"), "new");
  {
    auto first = Files().Open("log.txt", OpenMode::kAppend);
    auto second = Files().Open("log.txt", OpenMode::kAppend);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->Write(" one", 4));
    // Both files were opened when the length was 3. Each write must go to the end as it is now; a
    // position fixed at opening would put " two" over " one" and leave "new two".
    EXPECT_TRUE(second->Write(" two", 4));
    EXPECT_TRUE(first->Sync());
  }
  EXPECT_EQ(Read("log.txt"), "new one two");
  auto file = Files().Open("log.txt", OpenMode::kReadWrite);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Size(), 11);
  // Position 4 skips "new ", so of the 11 bytes 7 remain. The read asks for 16 and reports the 7
  // it got; the next one reports 0 at the end, not an error.
  ASSERT_TRUE(file->Seek(4));
  char buffer[16] = {};
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 7);
  EXPECT_EQ(std::string(buffer, 7), "one two");
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 0);
}

TEST_F(WinFilesTest, ReadOnlyFilesCannotBeWrittenReplacedOrDeletedUntilMadeNormal) {
  Put("game.ini", "old");
  Put("other", "other");
  ASSERT_TRUE(Files().SetReadOnly("game.ini"));
  EXPECT_TRUE(Files().IsReadOnly("GAME.INI"));
  EXPECT_TRUE(AttributesOf("game.ini") & FILE_ATTRIBUTE_READONLY);
  FileErrorCause cause = FileErrorCause::kNone;
  EXPECT_FALSE(Files().Open("game.ini", OpenMode::kWriteTruncate, &cause));
  EXPECT_EQ(cause, FileErrorCause::kAccessDenied);
  EXPECT_FALSE(Files().ReplaceFileContents("game.ini", "new"));
  // The false permits replacing an existing file, so it is the read-only attribute that makes this
  // fail.
  EXPECT_FALSE(Files().CopyFile("other", "game.ini", false));
  EXPECT_FALSE(Files().MoveFile("other", "game.ini"));
  EXPECT_FALSE(Files().DeleteFile("game.ini"));
  // One check after five refused operations: none of them may have emptied or partly written the
  // file before failing.
  EXPECT_EQ(Read("game.ini"), "old");
  // The attribute blocks writing only.
  EXPECT_TRUE(Files().Open("game.ini", OpenMode::kRead));

  ASSERT_TRUE(Files().SetAttributesNormal("game.ini"));
  EXPECT_FALSE(Files().IsReadOnly("game.ini"));
  EXPECT_TRUE(Files().CopyFile("other", "game.ini", false));
  EXPECT_EQ(Read("game.ini"), "other");
  EXPECT_TRUE(Files().DeleteFile("game.ini"));
  EXPECT_FALSE(Exists("game.ini"));
}

TEST_F(WinFilesTest, ReplacementsAreWholeAndLeaveNothingBeside) {
  Put("settings.ini", "old");
  // Set through the raw API, so the attribute is on the file before the layer touches it.
  ASSERT_TRUE(SetFileAttributesW((fs::path(root_) / "settings.ini").wstring().c_str(),
                                 FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(Files().ReplaceFileContents("settings.ini", "new contents"));
  EXPECT_EQ(Read("settings.ini"), "new contents");
  // A replaced file keeps its attributes.
  EXPECT_TRUE(AttributesOf("settings.ini") & FILE_ATTRIBUTE_HIDDEN);
  // A target that does not exist yet is created.
  ASSERT_TRUE(Files().ReplaceFileContents("fresh.ini", "made"));
  EXPECT_EQ(Read("fresh.ini"), "made");

  // A target held open without delete sharing cannot be replaced: it stays whole.
  HANDLE held = CreateFileW((fs::path(root_) / "fresh.ini").wstring().c_str(), GENERIC_READ,
                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The handle above shares reading only, so others can neither write, delete nor rename over the
  // file while it is open.
  EXPECT_FALSE(Files().ReplaceFileContents("fresh.ini", "lost"));
  Put("source", "copied");
  EXPECT_FALSE(Files().CopyFile("source", "fresh.ini", false));
  CloseHandle(held);
  EXPECT_EQ(Read("fresh.ini"), "made");

  // Copies: refused onto an existing file when asked, a folder never replaced.
  EXPECT_FALSE(Files().CopyFile("source", "fresh.ini", true));
  fs::create_directories(fs::path(root_) / "folder");
  EXPECT_FALSE(Files().CopyFile("source", "folder", false));
  EXPECT_FALSE(Files().CopyFile("missing", "x", false));
  EXPECT_TRUE(Files().CopyFile("source", "copy", true));
  EXPECT_EQ(Read("copy"), "copied");
  // Unlike the copy with true above, a move replaces an existing target.
  EXPECT_TRUE(Files().MoveFile("copy", "fresh.ini"));
  EXPECT_EQ(Read("fresh.ini"), "copied");
  // The full listing catches leftovers: no temporary file from a replacement, refused or not, no
  // "x" from the copy without a source, and no "copy", which was moved away.
  EXPECT_EQ(Names("*"),
            (std::vector<std::string>{"folder", "fresh.ini", "settings.ini", "source"}));
}

TEST_F(WinFilesTest, FoldersTheCurrentFolderAndTheProgramsOwnPath) {
  EXPECT_TRUE(Files().CreateDirectory("temp"));
  // An existing folder counts as a failure, so a caller cannot read false as "the folder is
  // missing".
  EXPECT_FALSE(Files().CreateDirectory("temp"));
  // Only the last component is created, not the parents.
  EXPECT_FALSE(Files().CreateDirectory("missing\\temp"));
  Put("temp/file", "x");
  // A folder must be empty to be removed, and DeleteFile does not take folders; both refusals
  // leave "temp" for the steps below.
  EXPECT_FALSE(Files().RemoveDirectory("temp"));
  EXPECT_FALSE(Files().DeleteFile("temp"));
  ASSERT_TRUE(Files().DeleteFile("temp\\file"));
  EXPECT_TRUE(Files().RemoveDirectory("TEMP"));

  EXPECT_EQ(fs::path(Files().CurrentDirectory()), fs::path(root_));
  fs::create_directories(fs::path(root_) / "Sub");
  ASSERT_TRUE(Files().SetCurrentDirectory("sub"));
  // Compared without letter case, since the folder was entered as "sub" but is "Sub" on disk.
  EXPECT_TRUE(EqualsNoCase(fs::current_path().string(), root_ + "\\Sub"));
  // Windows does not remove a folder that is some process's current one, so the test steps back
  // out of it.
  ASSERT_TRUE(Files().SetCurrentDirectory(".."));

  std::string own;
  ASSERT_TRUE(Files().GetModuleFileName(&own));
  // The name of the test program itself; renaming that program means changing this line.
  EXPECT_EQ(fs::path(own).filename(), "vxwintests.exe");
  EXPECT_TRUE(Files().Exists(own));
  uint64_t free_bytes = 0;
  EXPECT_TRUE(Files().FreeDiskSpace(&free_bytes));
  EXPECT_GT(free_bytes, 0u);
}

}  // namespace
}  // namespace vx
