// "iniupdate.txt": changes for the INI files of the game's documents folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "patching/game_settings.h"
#include "patching/post_unzip.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "records/installation_context.h"
#include "records/session_flags.h"
#include "tests/patching/documents_fixture.h"

namespace vx {
namespace {

class IniUpdateTest : public testing::DocumentsTest {
 protected:
  void SetUp() override {
    DocumentsTest::SetUp();
    // Debug mode is on for the whole group, so a test that expects no lines also covers the debug
    // lines.
    g_session.DebugMode = true;
    g_install.InstallFolder = root_ + "\\";
  }
};

TEST_F(IniUpdateTest, ValueKeepsItsCommasAndFieldsAreTrimmed) {
  PutDoc("vxm.ini", "; the game's settings\n[Display Options]\nResolution=800,600\nGamma=1.0\n");
  // Only the first three commas divide the line, so "1024,768" stays whole. Blanks around each
  // field go, and so does the carriage return at the end, which would otherwise become part of the
  // value.
  Put("temp/iniupdate.txt", "vxm.ini,   Display Options  , Resolution , 1024,768\r\n");

  ApplyIniUpdates("iniupdate.txt");

  EXPECT_EQ(Value("vxm.ini", "Display Options", "Resolution"), "1024,768");
  EXPECT_EQ(Value("vxm.ini", "Display Options", "Gamma"), "1.0");
  // The file is edited in place: comments and keys that the update does not name have to survive.
  EXPECT_NE(ReadDoc("vxm.ini").find("; the game's settings"), std::string::npos);
  EXPECT_FALSE(Exists("temp/iniupdate.txt"));
}

TEST_F(IniUpdateTest, ReadOnlyAndMissingFilesAreWritten) {
  PutDoc("vxm.ini", "[Sound]\nVolume=5\n");
  platform::Files().SetReadOnly(docs_ + "/vxm.ini");
  // The blank line between the two changes is passed over and does not end the list. The second
  // change names a file that does not exist yet, which is then created.
  Put("temp/iniupdate.txt",
      "vxm.ini,Sound,Volume,9\n"
      "\n"
      "newfile.ini,Autopatch,Flag,1\n");

  ApplyIniUpdates("iniupdate.txt");

  EXPECT_EQ(Value("vxm.ini", "Sound", "Volume"), "9");
  EXPECT_EQ(Value("newfile.ini", "Autopatch", "Flag"), "1");
}

TEST_F(IniUpdateTest, FilesOutsideTheDocumentsFolderAreSkipped) {
  Put("temp/iniupdate.txt",
      "..\\escape.ini,S,K,1\n"
      "sub/../../escape.ini,S,K,1\n" +
          scratch_ +
          "/absolute.ini,S,K,1\n"
          "kept.ini,S,K,2\n");

  ApplyIniUpdates("iniupdate.txt");

  EXPECT_FALSE(std::filesystem::exists(scratch_ + "/Documents/escape.ini"));
  EXPECT_FALSE(std::filesystem::exists(scratch_ + "/absolute.ini"));
  EXPECT_EQ(Value("kept.ini", "S", "K"), "2");
  EXPECT_TRUE(window_.HasLine(
      "ApplyIniUpdates: skipped a file outside the documents folder: ../escape.ini", kRed));
  EXPECT_FALSE(Exists("temp/iniupdate.txt"));
}

TEST_F(IniUpdateTest, NothingHappensWithoutAnUpdateFileOrWhenItCannotBeRead) {
  ApplyIniUpdates("iniupdate.txt");
  EXPECT_TRUE(window_.lines().empty());

  Put("temp/iniupdate.txt", "vxm.ini,S,K,1\n");
  // The update file exists but cannot be opened. It must stay in temp, since its changes have not
  // been applied.
  files_.FailOpens("iniupdate.txt", platform::FileErrorCause::kSharingViolation);
  ApplyIniUpdates("iniupdate.txt");
  files_.FailOpens("", platform::FileErrorCause::kNone);
  EXPECT_TRUE(Exists("temp/iniupdate.txt"));
  EXPECT_FALSE(std::filesystem::exists(docs_ + "/vxm.ini"));
}

TEST(IniUpdateParseTest, LinesSplitAtTheFirstThreeCommas) {
  std::vector<std::string> refused;
  auto updates = ParseIniUpdates(
      "\xEF\xBB\xBFvxm.ini, Graphics Options ,Width, 1024,768 \n"
      "no commas here\n"
      "two,commas,only\n"
      "a.ini,,,\n"
      "C:\\Windows\\win.ini,S,K,V\n",
      &refused);
  // The byte order mark is not part of the first file name. Lines with fewer than three commas are
  // dropped without a report, while "a.ini,,," has its three and is kept with empty fields. Only
  // the path outside the folder is listed as refused.
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].file, "vxm.ini");
  EXPECT_EQ(updates[0].section, "Graphics Options");
  EXPECT_EQ(updates[0].key, "Width");
  EXPECT_EQ(updates[0].value, "1024,768");
  EXPECT_EQ(updates[1].file, "a.ini");
  EXPECT_EQ(updates[1].value, "");
  EXPECT_EQ(refused, std::vector<std::string>{"C:\\Windows\\win.ini"});
}

}  // namespace
}  // namespace vx
