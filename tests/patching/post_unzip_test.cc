// After the extraction: the binary patch file and the loose files go into the
// game folder, the 2DA sources are kept, and the patch notes are shown.
#include "patching/post_unzip.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "patching/extraction.h"
#include "platform/files.h"
#include "records/installation_context.h"
#include "records/session_flags.h"
#include "tests/patching/extraction_archives.h"
#include "tests/support/forwarding_system.h"

namespace vx {
namespace {

using testing::Deflatable;
using testing::MakeZip;

// Keeps each requested wait in order and returns at once, so retry paths run without delay and a
// test can check both how many waits there were and how long each was.
class RecordedSleeps : public testing::ForwardingSystem {
 public:
  std::vector<uint32_t> waits;
  void Sleep(uint32_t ms) override { waits.push_back(ms); }
};

// Each test lays out "temp" and the game folder under root_, runs a step, then checks files,
// window lines and recorded waits. The steps also share the global list g_ExtractedFiles.
class PostUnzipTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    g_session.DebugMode = true;
    g_install.InstallFolder = root_ + "\\";
    std::filesystem::create_directories(root_ + "/temp");
    // The list is global and outlives a test, so names left by an earlier one would otherwise be
    // taken for files of this extraction.
    g_ExtractedFiles.clear();
  }
  // Files as an extraction into "temp" leaves them, and their list.
  void Extracted(const std::vector<std::string>& names) {
    // The "new " prefix lets a test tell a file that was copied from the "old" one it replaced.
    for (const auto& name : names) Put("temp/" + name, "new " + name);
    g_ExtractedFiles = names;
  }
  // A folder in the target's place makes every copy attempt fail, however often it is retried.
  // Parent folders are made too, so "source/2dasource.zip" also creates "source".
  void BlockWithFolder(const std::string& name) {
    std::filesystem::create_directories(root_ + "/" + name);
  }

  RecordedSleeps sleeps_;
};

TEST_F(PostUnzipTest, PatchFileIsCopiedOverAReadOnlyOneAndTakenOffTheList) {
  // Two names end in .rtp, but just the first is taken as the patch file; "second.rtp" stays on
  // the list.
  Extracted({"readme.txt", "vxm2_1231765.rtp", "second.rtp"});
  Put("vxm2_1231765.rtp", "old");
  platform::Files().SetReadOnly("vxm2_1231765.rtp");

  std::string patch;
  ASSERT_TRUE(PostUnzipCopyRTPatchFile(window_, &patch));

  EXPECT_EQ(patch, "vxm2_1231765.rtp");
  EXPECT_EQ(Read("vxm2_1231765.rtp"), "new vxm2_1231765.rtp");
  EXPECT_FALSE(Exists("temp/vxm2_1231765.rtp"));
  EXPECT_EQ(g_ExtractedFiles, (std::vector<std::string>{"readme.txt", "second.rtp"}));
  EXPECT_TRUE(window_.HasLine("Copied file: vxm2_1231765.rtp", kWhite));
}

TEST_F(PostUnzipTest, ArchiveWithoutPatchFileNeedsNoCopy) {
  Extracted({"readme.txt"});
  // The old value shows that the output is cleared when there is no patch file. True with an empty
  // name therefore means there was nothing to copy, not that a copy was made.
  std::string patch = "stale";
  EXPECT_TRUE(PostUnzipCopyRTPatchFile(window_, &patch));
  EXPECT_EQ(patch, "");
  EXPECT_EQ(g_ExtractedFiles.size(), 1u);
}

TEST_F(PostUnzipTest, PatchFileThatCannotBeCopiedAbortsAfterOneRetry) {
  Extracted({"game.rtp"});
  BlockWithFolder("game.rtp");

  std::string patch;
  EXPECT_FALSE(PostUnzipCopyRTPatchFile(window_, &patch));

  // Two attempts have one pause between them; no wait follows the last failure.
  EXPECT_EQ(sleeps_.waits, std::vector<uint32_t>{500});
  EXPECT_TRUE(window_.HasLine("Could not copy the file: game.rtp", kRed));
  ASSERT_EQ(window_.boxes().size(), 1u);
  EXPECT_EQ(window_.boxes()[0].text, "Could not copy the file: game.rtp The file may be in use.");
  EXPECT_EQ(window_.boxes()[0].caption, "");
  EXPECT_EQ(window_.boxes()[0].buttons, MessageBoxButtons::kOk);
  // The extracted file is deleted even though its copy failed, so a later run cannot pick it up
  // from "temp".
  EXPECT_FALSE(Exists("temp/game.rtp"));
  EXPECT_TRUE(g_session.AbortRequested);
}

TEST_F(PostUnzipTest, LooseFilesGoIntoTheGameFolderAndInstructionFilesStayInTemp) {
  // Instruction files stand before, between and after ordinary ones, so the loop has to report
  // their names and carry on. "patch.txt" is an ordinary file here: it must reach the game folder,
  // where ShowPatchNotes reads it.
  Extracted({"shortcut.txt", "vxm2main.exe", "iniupdate.txt", "2dasource.zip", "patch.txt"});
  Put("vxm2main.exe", "old game");
  platform::Files().SetReadOnly("vxm2main.exe");

  std::string manifest, ini, twoDa;
  ASSERT_TRUE(PostUnzipCopyPatchFiles(window_, &manifest, &ini, &twoDa));

  EXPECT_EQ(manifest, "shortcut.txt");
  EXPECT_EQ(ini, "iniupdate.txt");
  EXPECT_EQ(twoDa, "2dasource.zip");
  EXPECT_EQ(Read("vxm2main.exe"), "new vxm2main.exe");
  EXPECT_EQ(Read("patch.txt"), "new patch.txt");
  EXPECT_FALSE(Exists("temp/vxm2main.exe"));
  for (const char* kept : {"temp/shortcut.txt", "temp/iniupdate.txt", "temp/2dasource.zip"}) {
    EXPECT_TRUE(Exists(kept)) << kept;
  }
  EXPECT_FALSE(Exists("shortcut.txt"));
  EXPECT_EQ(window_.texts().front(), "Copying additional files");
  EXPECT_TRUE(window_.HasLine("Copied file: patch.txt", kWhite));
}

TEST_F(PostUnzipTest, FailedLooseCopyEmptiesTempAndAborts) {
  // The order matters: "a.txt" comes before the blocked file and "z.txt" after it. The copy stops
  // at the first failure without undoing earlier copies, and then "temp" loses even
  // "shortcut.txt", which a successful run keeps.
  Extracted({"a.txt", "shortcut.txt", "blocked.dat", "z.txt"});
  BlockWithFolder("blocked.dat");

  std::string manifest, ini, twoDa;
  EXPECT_FALSE(PostUnzipCopyPatchFiles(window_, &manifest, &ini, &twoDa));

  EXPECT_TRUE(Exists("a.txt"));
  EXPECT_FALSE(Exists("z.txt"));
  for (const char* gone : {"temp/shortcut.txt", "temp/blocked.dat", "temp/z.txt"}) {
    EXPECT_FALSE(Exists(gone)) << gone;
  }
  EXPECT_TRUE(window_.HasLine("Could not copy the file: blocked.dat", kRed));
  EXPECT_EQ(window_.boxes().size(), 1u);
  EXPECT_TRUE(g_session.AbortRequested);
}

// The whole way of a patch archive, as the game patch step takes it.
TEST_F(PostUnzipTest, RealArchiveFromExtractionToGameFolder) {
  MakeZip(scratch_, root_ + "/temp/patch.zip",
          {{"patch/vxm2_1231765.rtp", Deflatable("rtp")},
           {"override/Sub/spells.2da", Deflatable("2da")},
           {"Shortcut.TXT", Deflatable("[Shortcut]")},
           {"stored.txt", "s", true}});
  // The extraction itself fills g_ExtractedFiles here, in place of the Extracted helper.
  ASSERT_EQ(UnzipArchive(GamePatchUnzipVector("temp\\patch.zip")), 0);

  std::string patch, manifest, ini, twoDa;
  // The patch file goes first, because this call takes its name off the list that the next call
  // walks through.
  ASSERT_TRUE(PostUnzipCopyRTPatchFile(window_, &patch));
  ASSERT_TRUE(PostUnzipCopyPatchFiles(window_, &manifest, &ini, &twoDa));

  EXPECT_EQ(patch, "vxm2_1231765.rtp");
  EXPECT_EQ(Read("vxm2_1231765.rtp"), Deflatable("rtp"));
  // Folders inside the archive are dropped: "override/Sub/spells.2da" arrives as plain
  // "spells.2da".
  EXPECT_EQ(Read("spells.2da"), Deflatable("2da"));
  // The name is reported in lower case while the file on disk keeps its own spelling, so on a
  // case-sensitive file system the two do not match directly.
  EXPECT_EQ(manifest, "shortcut.txt");
  EXPECT_TRUE(Exists("temp/Shortcut.TXT"));
  // Stored without compression: extracted, but neither listed nor copied.
  EXPECT_TRUE(Exists("temp/stored.txt"));
  EXPECT_FALSE(Exists("stored.txt"));
}

TEST_F(PostUnzipTest, TwoDaSourcesAreExtractedAndTheArchiveKept) {
  MakeZip(scratch_, root_ + "/temp/2dasource.zip",
          {{"2da/spells.2da", Deflatable("spells")}, {"2da/feat.2da", Deflatable("feat")}});

  // The function returns no result and takes no window, so its outcome is read from the files and
  // from the lines that reach window_.
  Update2DASource(g_install.InstallFolder, "2dasource.zip");

  EXPECT_EQ(Read("source/spells.2da"), Deflatable("spells"));
  EXPECT_EQ(Read("source/feat.2da"), Deflatable("feat"));
  EXPECT_TRUE(Exists("source/2dasource.zip"));
  EXPECT_FALSE(Exists("temp/2dasource.zip"));
  EXPECT_TRUE(window_.HasLine("Extracting files from: 2dasource.zip", kWhite));
  EXPECT_TRUE(sleeps_.waits.empty());
}

TEST_F(PostUnzipTest, UnreadableTwoDaArchiveIsStillKept) {
  std::filesystem::create_directories(root_ + "/source");
  // An archive that cannot be read is reported but does not end the step: it still moves from
  // "temp" to "source".
  Put("temp/2dasource.zip", "not a zip file");

  Update2DASource(g_install.InstallFolder, "2dasource.zip");

  EXPECT_TRUE(window_.HasLine("Unable to read zip file: 2dasource.zip", kRed));
  EXPECT_TRUE(window_.HasLine("Unzip 2dasource return code: 9", kRed));
  EXPECT_EQ(Read("source/2dasource.zip"), "not a zip file");
  EXPECT_FALSE(Exists("temp/2dasource.zip"));
}

TEST_F(PostUnzipTest, TwoDaArchiveThatCannotBeKeptStaysInTemp) {
  MakeZip(scratch_, root_ + "/temp/2dasource.zip", {{"spells.2da", Deflatable("spells")}});
  BlockWithFolder("source/2dasource.zip");

  Update2DASource(g_install.InstallFolder, "2dasource.zip");

  // Four attempts, then three more: six waits of 500 ms in all.
  EXPECT_EQ(sleeps_.waits, std::vector<uint32_t>(6, 500));
  EXPECT_TRUE(window_.HasLine("Could not copy the file: " + root_ + "/temp/2dasource.zip", kRed));
  // Unlike a failed patch file or loose copy, a failure here leaves the archive where it was.
  EXPECT_TRUE(Exists("temp/2dasource.zip"));
}

TEST_F(PostUnzipTest, PatchNotesShowCaptionAndLines) {
  // The first line becomes the caption and the rest the text. The last line ends in a bare line
  // feed, yet the text shown ends in "\r\n", so each line is given a uniform ending.
  Put("patch.txt", "Patch 1.23 notes\r\nFixed the bridge.\r\nFaster saves.\n");
  ShowPatchNotes(window_);
  ASSERT_EQ(window_.boxes().size(), 1u);
  EXPECT_EQ(window_.boxes()[0].caption, "Patch 1.23 notes");
  EXPECT_EQ(window_.boxes()[0].text, "Fixed the bridge.\r\nFaster saves.\r\n");
  EXPECT_EQ(window_.boxes()[0].buttons, MessageBoxButtons::kOk);
  EXPECT_TRUE(Exists("patch.txt"));

  // Without a line break the whole file is the caption, and the box still appears with an empty
  // text.
  Put("patch.txt", "Only a caption");
  ShowPatchNotes(window_);
  ASSERT_EQ(window_.boxes().size(), 2u);
  EXPECT_EQ(window_.boxes()[1].caption, "Only a caption");
  EXPECT_EQ(window_.boxes()[1].text, "");

  std::filesystem::remove(root_ + "/patch.txt");
  ShowPatchNotes(window_);
  // Boxes add up over the three calls, so a count still at 2 means the missing file brought up no
  // box.
  EXPECT_EQ(window_.boxes().size(), 2u);
}

}  // namespace
}  // namespace vx
