// The POSIX file layer behaves as the game's Windows file system would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/files.h"
#include "platform/posix/path_resolution.h"
#include "platform/posix/unique_fd.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

using platform::FileErrorCause;
using platform::Files;
using platform::OpenMode;
using platform::posix::UniqueFd;

// Gives only the permission bits, with setuid, setgid and sticky (07777). A failed stat gives 0,
// so a file that was never made shows up as a wrong mode in the comparison.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The process umask for one test, put back afterwards.
class ScopedUmask {
 public:
  // umask() sets the new mask and returns the old one in the same call. The mask belongs to the
  // whole process, so every thread creates files under it until the destructor runs.
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

class FilesTest : public testing::UpdaterTest {
 protected:
  // Sorted by byte value, so that tests can compare whole lists without relying on the order
  // FindFiles uses. Capitals come before small letters: "RTP001.TMP" stands before "rtp2".
  std::vector<std::string> Names(const std::string& pattern) {
    std::vector<std::string> names;
    for (const auto& entry : Files().FindFiles(pattern)) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FilesTest, PathsResolveWithEitherSeparatorAndWithoutRegardToCase) {
  Put("Data/2DA_X2.zip", "zip");
  std::string text;
  EXPECT_TRUE(platform::ReadWholeFile("data\\2da_x2.ZIP", &text));
  EXPECT_EQ(text, "zip");
  EXPECT_TRUE(Files().Exists("DATA/2da_x2.zip"));
  EXPECT_TRUE(Files().IsDirectory("data\\"));
  // The doubled backslash becomes one slash, and each part of the path takes the spelling found on
  // disk.
  EXPECT_EQ(Files().NativePath("data\\\\2da_x2.zip"), "Data/2DA_X2.zip");
  // Only the parts that exist are respelled: DATA becomes Data, while new.txt, which is not there,
  // stays as given.
  EXPECT_EQ(Files().NativePath(root_ + "\\DATA\\new.txt"), root_ + "/Data/new.txt");
  // A new file keeps the name as given, in the existing folder of another case.
  ASSERT_TRUE(platform::WriteWholeFile("DATA\\New.TXT", "n"));
  EXPECT_TRUE(Exists("Data/New.TXT"));
  // With nothing on disk to match, only the separators change.
  EXPECT_EQ(Files().NativePath("missing\\Deeper\\x"), "missing/Deeper/x");
}

TEST_F(FilesTest, ExactNameWinsOverAnotherCase) {
  // Both files fit "README.txt" when case is ignored, so only a preference for the exact name
  // makes the result certain.
  Put("readme.txt", "lower");
  Put("README.txt", "upper");
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile("README.txt", &text));
  EXPECT_EQ(text, "upper");
}

TEST_F(FilesTest, OpenFailuresNameTheirCause) {
  FileErrorCause cause = FileErrorCause::kNone;
  EXPECT_FALSE(Files().Open("missing.txt", OpenMode::kRead, &cause));
  EXPECT_EQ(cause, FileErrorCause::kFileNotFound);
  std::filesystem::create_directories(root_ + "/folder");
  // POSIX open() accepts a folder for reading, so the file layer itself has to turn this into a
  // refusal.
  EXPECT_FALSE(Files().Open("folder", OpenMode::kRead, &cause));
  EXPECT_EQ(cause, FileErrorCause::kAccessDenied);
  Put("plain", "x");
  // A plain file in the place of a folder is a bad path, which callers can tell from a file that
  // is merely missing.
  EXPECT_FALSE(Files().Open("plain/below", OpenMode::kRead, &cause));
  EXPECT_EQ(cause, FileErrorCause::kBadPath);
  EXPECT_FALSE(Files().Open("", OpenMode::kRead, &cause));
  EXPECT_EQ(cause, FileErrorCause::kBadPath);
}

TEST_F(FilesTest, ReadOnlyFilesCannotBeWrittenReplacedOrDeletedUntilMadeNormal) {
  Put("game.ini", "old");
  // In POSIX, renaming over a file or unlinking it depends on the folder's permissions and not on
  // the file's own. The refusals to replace and delete below therefore have to come from the file
  // layer.
  ASSERT_TRUE(Files().SetReadOnly("game.ini"));
  EXPECT_TRUE(Files().IsReadOnly("GAME.INI"));
  FileErrorCause cause = FileErrorCause::kNone;
  EXPECT_FALSE(Files().Open("game.ini", OpenMode::kWriteTruncate, &cause));
  EXPECT_EQ(cause, FileErrorCause::kAccessDenied);
  EXPECT_FALSE(Files().ReplaceFileContents("game.ini", "new"));
  Put("other", "other");
  EXPECT_FALSE(Files().CopyFile("other", "game.ini", false));
  EXPECT_FALSE(Files().DeleteFile("game.ini"));
  EXPECT_EQ(Read("game.ini"), "old");
  EXPECT_TRUE(Files().Open("game.ini", OpenMode::kRead));

  ASSERT_TRUE(Files().SetAttributesNormal("game.ini"));
  // The same copy that was refused above now succeeds, so the read-only mark was the only
  // obstacle.
  EXPECT_TRUE(Files().CopyFile("other", "game.ini", false));
  EXPECT_EQ(Read("game.ini"), "other");
  EXPECT_TRUE(Files().DeleteFile("game.ini"));
  EXPECT_FALSE(Exists("game.ini"));
}

TEST_F(FilesTest, CopyKeepsModeAndLeavesNoTemporaryFileBehind) {
  Put("tool.sh", "#!/bin/sh\necho hi\n");
  std::filesystem::permissions(root_ + "/tool.sh", std::filesystem::perms::owner_all);
  // With true as the last argument an existing target is an error: the first copy creates copy.sh
  // and the second one fails on it.
  EXPECT_TRUE(Files().CopyFile("tool.sh", "copy.sh", true));
  EXPECT_FALSE(Files().CopyFile("tool.sh", "copy.sh", true));
  EXPECT_EQ(Read("copy.sh"), Read("tool.sh"));
  EXPECT_TRUE((std::filesystem::status(root_ + "/copy.sh").permissions() &
               std::filesystem::perms::owner_exec) != std::filesystem::perms::none);
  EXPECT_FALSE(Files().CopyFile("missing", "x", false));
  // The exact list also proves that the failed copies left nothing, neither a temporary file nor
  // an empty "x".
  EXPECT_EQ(Names("*"), (std::vector<std::string>{"copy.sh", "tool.sh"}));
}

TEST_F(FilesTest, ReplaceFileContentsIsAllOrNothing) {
  Put("settings.ini", "old");
  EXPECT_TRUE(Files().ReplaceFileContents("settings.ini", "new contents"));
  EXPECT_EQ(Read("settings.ini"), "new contents");
  EXPECT_TRUE(Files().ReplaceFileContents("fresh.ini", "x"));
  EXPECT_EQ(Read("fresh.ini"), "x");
  // A missing parent folder makes the call fail and is not created on the way.
  EXPECT_FALSE(Files().ReplaceFileContents("no/such/folder.ini", "x"));
  EXPECT_EQ(Names("*"), (std::vector<std::string>{"fresh.ini", "settings.ini"}));
}

TEST_F(FilesTest, NewFilesGetTheUsualModeAndReplacedOrCopiedFilesKeepTheirs) {
  // A new file's mode is 0666 less the mask: 0666 & ~027 = 0640.
  ScopedUmask mask(027);
  ASSERT_TRUE(Files().ReplaceFileContents("fresh.ini", "x"));
  EXPECT_EQ(ModeOf(root_ + "/fresh.ini"), 0640u);
  Put("tool.sh", "old");
  // chmod ignores the umask, so the file really gets 0751. Creating a file with that mode under
  // this mask would give 0750, so the checks below fail if the kept mode is only passed to open()
  // and not set explicitly.
  ASSERT_EQ(chmod((root_ + "/tool.sh").c_str(), 0751), 0);
  ASSERT_TRUE(Files().ReplaceFileContents("tool.sh", "new"));
  EXPECT_EQ(ModeOf(root_ + "/tool.sh"), 0751u);
  ASSERT_TRUE(Files().CopyFile("tool.sh", "copy.sh", true));
  EXPECT_EQ(ModeOf(root_ + "/copy.sh"), 0751u);
}

// Replacing files must not touch the umask: a file another thread creates
// meanwhile would get the wrong mode (world-writable, with a umask of 0).
TEST_F(FilesTest, ReplacingFilesLeavesTheUmaskOfOtherThreadsAlone) {
  // Under this mask 0666 becomes 0644, the one mode the loop below accepts.
  ScopedUmask mask(022);
  // On a memory file system the syncs cost nothing, so many more replaces run.
  std::string folder = scratch_;
  // mkdtemp writes the final name over the X's, so this has to be a writable array. Where /dev/shm
  // cannot be used it returns null and the scratch folder serves instead.
  char shm[] = "/dev/shm/vxtest-XXXXXX";
  if (mkdtemp(shm)) folder = shm;
  std::atomic<bool> done{false};
  std::thread replacer([&] {
    for (int i = 0; i < 5000; ++i) {
      // Each name is new, so each round has to work out the mode of a new file, which is where the
      // umask matters.
      std::string name = folder + "/replaced-" + std::to_string(i);
      Files().ReplaceFileContents(name, "x");
      Files().DeleteFile(name);
    }
    done = true;
  });
  int wrong = 0;
  for (int i = 0; !done; ++i) {
    std::string path = root_ + "/created-" + std::to_string(i);
    // O_EXCL makes the call fail if the file exists, so the mode seen by fstat comes from this
    // very open and from the umask at that moment.
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || (st.st_mode & 07777) != 0644) ++wrong;
    fd.reset();
    unlink(path.c_str());
  }
  // The thread uses locals of this test by reference, and destroying a std::thread that is still
  // joinable ends the process.
  replacer.join();
  if (folder != scratch_) rmdir(folder.c_str());
  EXPECT_EQ(wrong, 0);
}

TEST_F(FilesTest, WildcardsMatchAsTheGamesSystemDoes) {
  for (const char* name : {"RTP00001", "rtp2", "RTP001.TMP", "readme", "a.b.c"}) Put(name, "");
  EXPECT_EQ(Names("RT*"), (std::vector<std::string>{"RTP00001", "RTP001.TMP", "rtp2"}));
  // As on Windows, "*.*" also finds names without a dot, such as "readme".
  EXPECT_EQ(Names("*.*").size(), 5u);
  // A question mark stands for exactly one character, so the longer RTP names stay out.
  EXPECT_EQ(Names("rtp?"), (std::vector<std::string>{"rtp2"}));
  EXPECT_EQ(Names("*.tmp"), (std::vector<std::string>{"RTP001.TMP"}));
  EXPECT_TRUE(Names("nothing*").empty());
  EXPECT_TRUE(Names("missing\\*").empty());
  // A star may match nothing, as in "abc", but a question mark may not. A star in the name is an
  // ordinary character: "ab*" does not end in b, so "a*b" fails on it.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"*", "", true},       {"a*b*c", "abc", true}, {"a*b*c", "axxbyyc", true},
      {"a*b", "ab*", false}, {"?", "", false},       {"*x", "xxxy", false},
  };
  for (const auto& [pattern, name, match] : cases) {
    EXPECT_EQ(platform::posix::WildcardMatch(pattern, name), match) << pattern << " " << name;
  }
}

TEST_F(FilesTest, FoldersFreeSpaceAndOwnPath) {
  EXPECT_TRUE(Files().CreateDirectory("temp"));
  EXPECT_FALSE(Files().CreateDirectory("temp"));
  // Only the last folder of a path is created; "a" does not exist, so this fails.
  EXPECT_FALSE(Files().CreateDirectory("a\\b"));
  EXPECT_TRUE(Files().RemoveDirectory("TEMP"));
  uint64_t bytes = 0;
  EXPECT_TRUE(Files().FreeDiskSpace(&bytes));
  EXPECT_GT(bytes, 0u);
  std::string path;
  EXPECT_TRUE(files_.real().GetModuleFileName(&path));
  // Ties the test to the name of its own program: the path of the running binary has to contain
  // "vxtests".
  EXPECT_NE(path.find("vxtests"), std::string::npos);
  // The tests run with the game folder as working directory, which is why they can use relative
  // names.
  EXPECT_EQ(Files().CurrentDirectory(), root_);
}

}  // namespace
}  // namespace vx
