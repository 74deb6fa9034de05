// INI files read and written in the test's folder. The Windows test program
// builds this file too: both layers must give the same results.
#include "platform/ini.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/scratch_folder.h"

namespace vx {
namespace {

using platform::Ini;

class IniTest : public testing::ScratchFolderTest {};

// Padding, quotes, comments, '=' in values, equal names in several sections.
constexpr char kOptions[] =
    "; Vexmoor 2 options\r\n"
    "[  Game Options  ]\r\n"
    "  Difficulty Level  =   3   \r\n"
    "Name = \"Quoted value\"\r\n"
    "Other='single'\r\n"
    "Half=\"open\r\n"
    "Formula=a=b=c\r\n"
    "Empty=\r\n"
    "Comment=text ; not a comment\r\n"
    "\r\n"
    "[Video]\r\n"
    "Difficulty Level=video\r\n"
    "[game options]\r\n"
    "Late=second section\r\n"
    "Difficulty Level=only the first counts\r\n";

TEST_F(IniTest, ReadsMatchNamesAsTheGamesSystemDoes) {
  Put("vxm.ini", kOptions);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"Game Options", "Difficulty Level", "3"},
      {"GAME OPTIONS", "difficulty level", "3"},
      {"  Game Options ", "\tDifficulty Level  ", "3"},
      {"Game Options", "Name", "Quoted value"},
      {"Game Options", "Other", "single"},
      {"Game Options", "Half", "\"open"},
      {"Game Options", "Formula", "a=b=c"},
      {"Game Options", "Empty", ""},
      {"Game Options", "Comment", "text ; not a comment"},
      {"Game Options", "Late", "second section"},
      {"Video", "Difficulty Level", "video"},
      {"Game Options", "Missing", "fallback"},
      {"Missing", "Difficulty Level", "fallback"},
      {"Game Options", "; Vexmoor 2 options", "fallback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(Ini().ReadString("vxm.ini", c.section, c.key, "fallback", 259), c.expected);
  }
  // Game-notation paths resolve without regard to case.
  EXPECT_EQ(Ini().ReadString(".\\VXM.INI", "Video", "Difficulty Level", "", 259), "video");
}

TEST_F(IniTest, FallbacksAndCutValues) {
  Put("vxm.ini", kOptions);
  EXPECT_EQ(Ini().ReadString("missing.ini", "Video", "Difficulty Level", "1  ", 259), "1");
  EXPECT_EQ(Ini().ReadString("vxm.ini", "Video", "Missing", " padded  ", 259), " padded");
  EXPECT_EQ(Ini().ReadString("vxm.ini", "Game Options", "Formula", "", 3), "a=b");
  EXPECT_EQ(Ini().ReadString("vxm.ini", "Game Options", "Missing", "fallback", 4), "fall");
  EXPECT_EQ(Ini().ReadString("nofolder\\vxm.ini", "Video", "Difficulty Level", "", 259), "");
}

TEST_F(IniTest, WritesChangeOneLineAndKeepEverythingElse) {
  const std::string original =
      "; Vexmoor 2 options\r\n"
      "[Game Options]\r\n"
      "  Difficulty Level  =   3   \r\n"
      "Formula=a=b\r\n"
      "not a key line\r\n"
      "\r\n"
      "; the video section\r\n"
      "[Video]\r\n"
      "Difficulty Level=video\r\n"
      "; trailing comment";
  Put("vxm.ini", original);

  ASSERT_TRUE(Ini().WriteString("vxm.ini", "game options", "DIFFICULTY LEVEL", "4"));
  std::string expected = original;
  expected.replace(expected.find("3   "), 4, "4");
  EXPECT_EQ(Read("vxm.ini"), expected);

  // A new key goes after the section's last key, before what leads into the next section.
  ASSERT_TRUE(Ini().WriteString("vxm.ini", "Game Options", "Gore", "on=off"));
  expected.insert(expected.find("\r\nnot a key line"), "\r\nGore=on=off");
  EXPECT_EQ(Read("vxm.ini"), expected);

  // A new section goes at the end, on a line of its own.
  ASSERT_TRUE(Ini().WriteString("vxm.ini", " Sound ", " Volume ", "80"));
  expected += "\r\n[Sound]\r\nVolume=80\r\n";
  EXPECT_EQ(Read("vxm.ini"), expected);

  EXPECT_EQ(Ini().ReadString("vxm.ini", "Game Options", "Difficulty Level", "", 259), "4");
  EXPECT_EQ(Ini().ReadString("vxm.ini", "Game Options", "Gore", "", 259), "on=off");
  EXPECT_EQ(Ini().ReadString("vxm.ini", "Video", "Difficulty Level", "", 259), "video");
  EXPECT_EQ(Ini().ReadString("vxm.ini", "Sound", "Volume", "", 259), "80");
}

TEST_F(IniTest, WritesKeepTheFilesLineBreaks) {
  Put("unix.ini", "[A]\nx=1\n\n[B]\ny=2\n");
  ASSERT_TRUE(Ini().WriteString("unix.ini", "A", "z", "3"));
  ASSERT_TRUE(Ini().WriteString("unix.ini", "C", "w", "4"));
  EXPECT_EQ(Read("unix.ini"), "[A]\nx=1\nz=3\n\n[B]\ny=2\n[C]\nw=4\n");

  // A byte order mark stays where it is, before the first section.
  Put("bom.ini", "\xEF\xBB\xBF[A]\r\nx=1\r\n");
  ASSERT_TRUE(Ini().WriteString("bom.ini", "A", "x", "2"));
  EXPECT_EQ(Read("bom.ini"), "\xEF\xBB\xBF[A]\r\nx=2\r\n");

  // A new file gets the game's own line breaks.
  ASSERT_TRUE(Ini().WriteString("new.ini", "Options", "Key", "value"));
  EXPECT_EQ(Read("new.ini"), "[Options]\r\nKey=value\r\n");
  ASSERT_TRUE(Ini().WriteString("new.ini", "Options", "Second", ""));
  EXPECT_EQ(Read("new.ini"), "[Options]\r\nKey=value\r\nSecond=\r\n");
}

TEST_F(IniTest, EqualSectionNamesReadAndWriteAsOne) {
  Put("vxm.ini", kOptions);
  // The key lives in the second "Game Options" section only: that line changes.
  ASSERT_TRUE(Ini().WriteString("vxm.ini", "Game Options", "Late", "changed"));
  EXPECT_NE(Read("vxm.ini").find("[game options]\r\nLate=changed\r\n"), std::string::npos);
  // A key of the same name in another section is a key of its own.
  ASSERT_TRUE(Ini().WriteString("vxm.ini", "Video", "Difficulty Level", "low"));
  EXPECT_EQ(Ini().ReadString("vxm.ini", "Game Options", "Difficulty Level", "", 259), "3");
  EXPECT_EQ(Ini().ReadString("vxm.ini", "Video", "Difficulty Level", "", 259), "low");
  EXPECT_EQ(Ini().ReadString("vxm.ini", "Game Options", "Late", "", 259), "changed");
}

TEST_F(IniTest, WritesThatCannotBeMadeSafelyFailAndLeaveTheFile) {
  Put("vxm.ini", kOptions);
  Put("locked.ini", kOptions);
  ASSERT_TRUE(platform::Files().SetReadOnly("locked.ini"));
  // SimpleIni reads "[" and "Sec]" on the next line as one section header; a
  // line edit could not be sure to reach the key it reads.
  Put("odd.ini", "[\nSec]\nkey=1\n");
  Put("binary.ini", std::string("[A]\nx=1\n\0[B]\n", 13));
  struct Case {
    const char* file;
    std::string section, key, value;
  };
  const Case cases[] = {
      {"locked.ini", "Video", "Difficulty Level", "x"},
      {"vxm.ini", "Video", "Key", "two\r\n[Injected]\r\nlines"},
      {"vxm.ini", "Video", "Key\nMore", "x"},
      {"vxm.ini", "Video]", "Key", "x"},
      {"vxm.ini", "Video", "Key=Other", "x"},
      {"vxm.ini", "Video", ";Key", "x"},
      {"vxm.ini", "  ", "Key", "x"},
      {"vxm.ini", "Video", "", "x"},
      {"odd.ini", "Sec", "key", "2"},
      {"binary.ini", "B", "y", "2"},
      {"nofolder/new.ini", "Video", "Key", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.section + "/" + c.key);
    std::string before = Read(c.file);
    EXPECT_FALSE(Ini().WriteString(c.file, c.section, c.key, c.value));
    EXPECT_EQ(Read(c.file), before);
  }
  EXPECT_FALSE(Exists("nofolder"));
}

}  // namespace
}  // namespace vx
