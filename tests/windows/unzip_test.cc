// Info-ZIP's unzip.exe driven as on Linux, with its member report, and the
// staging folder that an extraction goes through, on a real archive that
// Debian's zip made at build time.
#include "platform/unzip.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/staging.h"
#include "platform/win32/unzip_win32.h"
#include "platform/win32/windows_api.h"
#include "platform/zip_directory.h"
#include "tests/support/scratch_folder.h"
#include "tests/windows/windows_test_support.h"
// After windows.h, which lean builds leave without it.
#include <winioctl.h>

namespace vx {
namespace {

using platform::Files;
using platform::StagingResult;
using platform::Unzip;
using platform::UnzipStream;
namespace fs = std::filesystem;

struct Output {
  std::vector<std::string> out, err;
  platform::UnzipLineSink Sink() {
    return [this](std::string_view line, UnzipStream stream) {
      (stream == UnzipStream::kOutput ? out : err).emplace_back(line);
    };
  }
};

class WinUnzipTest : public testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    Put("patch.zip", Fixture("sample.zip"));
  }
  static std::string Fixture(const std::string& name) {
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(testing::FixturePath(name), &bytes));
    return bytes;
  }
};

TEST_F(WinUnzipTest, TheProgramBesideUsExtractsAndReportsEveryMember) {
  std::string own;
  ASSERT_TRUE(Files().GetModuleFileName(&own));
  EXPECT_EQ(fs::path(Unzip().ProgramPath()), fs::path(own).parent_path() / "unzip.exe");
  ASSERT_TRUE(Files().CreateDirectory("temp"));
  Output output;
  ASSERT_EQ(Unzip().Run({"unzip.exe", "-o", "patch.zip", "-d", "TEMP"}, output.Sink()), 0);
  // Each member with the folder in front as NativePath gives it.
  const std::string prefix = Files().NativePath("TEMP") + "/";
  std::vector<std::string> members;
  for (const std::string& line : output.out) {
    size_t colon = line.find(": ");
    if (colon == std::string::npos || line.find("ing: ") == std::string::npos) continue;
    std::string name = line.substr(colon + 2);
    name.erase(name.find_last_not_of(' ') + 1);
    ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << line;
    members.push_back(name.substr(prefix.size()));
    EXPECT_EQ(line.back() == '\r', false);
  }
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"data/", "data/2DA_X2.txt", "patch.txt", "sub dir/",
                                               "sub dir/b c.txt"}));
  EXPECT_EQ(Read("temp/patch.txt"), Fixture("zipped/patch.txt"));
  EXPECT_EQ(Read("temp/sub dir/b c.txt"), Fixture("zipped/sub dir/b c.txt"));

  // Its exit codes: 9 for a file that is no archive, 11 for no matching member.
  Put("broken.zip", "not an archive");
  EXPECT_EQ(Unzip().Run({"unzip.exe", "-o", "broken.zip", "-d", "temp"}, output.Sink()), 9);
  EXPECT_EQ(Unzip().Run({"unzip.exe", "-o", "patch.zip", "nothing.txt"}, output.Sink()), 11);
  EXPECT_FALSE(output.err.empty());
}

TEST_F(WinUnzipTest, NoProgramNoStart) {
  auto missing = platform::win32::NewUnzipProgram(root_ + "\\nothing\\unzip.exe");
  EXPECT_EQ(missing->ProgramPath(), "");
  EXPECT_EQ(missing->Run({"unzip.exe", "-o", "patch.zip"}, nullptr), platform::kUnzipNotFound);
  Put("fake.exe", "MZ not a program");
  auto broken = platform::win32::NewUnzipProgram("fake.exe");
  EXPECT_FALSE(broken->ProgramPath().empty());
  EXPECT_EQ(broken->Run({"unzip.exe", "-o", "patch.zip"}, nullptr), platform::kUnzipNotStarted);
}

TEST_F(WinUnzipTest, TheZipDirectoryListsTheSameMembers) {
  std::vector<platform::ZipEntry> entries;
  std::string error;
  ASSERT_TRUE(platform::ZipDirectory().Read("PATCH.ZIP", &entries, &error)) << error;
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"data/", "data/2DA_X2.txt", "patch.txt", "sub dir/",
                                             "sub dir/b c.txt"}));
  Put("broken.zip", "not an archive");
  EXPECT_FALSE(platform::ZipDirectory().Read("broken.zip", &entries, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(WinUnzipTest, StagedFilesMoveIntoTheFolderReplacingReadOnlyOnes) {
  platform::ExtractionStaging& staging = platform::Staging();
  Put("game/data/2da_x2.txt", "old");
  ASSERT_TRUE(Files().SetReadOnly("game/data/2da_x2.txt"));
  Put("game/kept.txt", "kept");
  bool created = true;
  ASSERT_TRUE(staging.Prepare("game", "game\\stage", &created));
  EXPECT_FALSE(created);
  Output output;
  ASSERT_EQ(Unzip().Run({"unzip.exe", "-o", "patch.zip", "-d", "game\\stage"}, output.Sink()), 0);
  std::string offending;
  ASSERT_EQ(staging.Check("game\\stage", &offending), StagingResult::kOk) << offending;
  ASSERT_EQ(staging.MoveInto("game\\stage", "game", true, &offending), StagingResult::kOk)
      << offending;
  EXPECT_EQ(Read("game/data/2DA_X2.txt"), Fixture("zipped/data/2DA_X2.txt"));
  EXPECT_EQ(Read("game/sub dir/b c.txt"), Fixture("zipped/sub dir/b c.txt"));
  EXPECT_EQ(Read("game/kept.txt"), "kept");
  EXPECT_TRUE(staging.Remove("game\\stage"));
  EXPECT_FALSE(Exists("game/stage"));

  // A file where the archive has a folder stops the move before anything moves.
  ASSERT_TRUE(staging.Prepare("other", "other\\stage", &created));
  EXPECT_TRUE(created);
  Put("other/sub dir", "a file");
  ASSERT_EQ(Unzip().Run({"unzip.exe", "-o", "patch.zip", "-d", "other\\stage"}, output.Sink()), 0);
  EXPECT_EQ(staging.MoveInto("other\\stage", "other", true, &offending), StagingResult::kConflict);
  EXPECT_EQ(offending, "sub dir");
  EXPECT_FALSE(Exists("other/patch.txt"));
}

TEST_F(WinUnzipTest, LinksInTheStagingFolderAreFoundAndRemovedAsLinks) {
  platform::ExtractionStaging& staging = platform::Staging();
  bool created = false;
  ASSERT_TRUE(staging.Prepare("game", "game\\stage", &created));
  Put("outside/precious.txt", "keep me");
  // A junction, which any user may make, to a folder outside.
  fs::path junction = fs::path(root_) / "game" / "stage" / "link";
  ASSERT_TRUE(CreateDirectoryW(junction.wstring().c_str(), nullptr));
  std::wstring target = L"\\??\\" + (fs::path(root_) / "outside").wstring();
  HANDLE handle = CreateFileW(junction.wstring().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  std::vector<char> buffer(1024, 0);
  auto* data = reinterpret_cast<uint32_t*>(buffer.data());
  const size_t bytes = target.size() * sizeof(wchar_t);
  data[0] = IO_REPARSE_TAG_MOUNT_POINT;
  auto* words = reinterpret_cast<uint16_t*>(buffer.data() + 4);
  words[0] = static_cast<uint16_t>(12 + bytes);  // data length
  words[2] = 0;                                  // substitute name offset
  words[3] = static_cast<uint16_t>(bytes);       // substitute name length
  words[4] = static_cast<uint16_t>(bytes + 2);   // print name offset
  words[5] = 0;                                  // print name length
  memcpy(buffer.data() + 16, target.c_str(), bytes);
  DWORD returned = 0;
  bool linked = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                static_cast<DWORD>(20 + bytes), nullptr, 0, &returned, nullptr);
  CloseHandle(handle);
  if (!linked) {
    // Wine makes no junctions; a symbolic link is a reparse point too.
    RemoveDirectoryW(junction.wstring().c_str());
    linked = CreateSymbolicLinkW(junction.wstring().c_str(),
                                 (fs::path(root_) / "outside").wstring().c_str(),
                                 SYMBOLIC_LINK_FLAG_DIRECTORY | 2 /* no elevation needed */);
  }
  if (!linked) GTEST_SKIP() << "this file system makes no links";
  // Wine 8 shows a link it made as what it points at, or not at all.
  DWORD attributes = GetFileAttributesW(junction.wstring().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "this system shows links as what they point at";
  }
  std::string offending;
  EXPECT_EQ(staging.Check("game\\stage", &offending), StagingResult::kNotPlain);
  EXPECT_EQ(offending, "link");
  EXPECT_TRUE(staging.Remove("game\\stage"));
  EXPECT_FALSE(Exists("game/stage"));
  EXPECT_EQ(Read("outside/precious.txt"), "keep me");
}

}  // namespace
}  // namespace vx
