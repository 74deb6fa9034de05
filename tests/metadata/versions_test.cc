/*
 * These tests cover reading versions out of Windows executables and comparing the resulting texts.
 * Most of them link a small program with a chosen version resource into the game folder and read
 * it back, either from the fixed numbers or from the string table that the resource's translation
 * selects. Outputs are preset to "keep" where a test must tell an untouched value from an emptied
 * one. The last test needs no files and pins down how the different comparisons disagree.
 */
#include "metadata/versions.h"

#include <gtest/gtest.h>

#include "records/installation_context.h"
#include "tests/metadata/pe_fixtures.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

using testing::GameRc;
using testing::RcVersion;
using testing::VersionRc;

class VersionsTest : public testing::UpdaterTest {
 protected:
  // A real Windows program in the game folder.
  void MakeExe(const std::string& name, const RcVersion& rc, int bits = 64) {
    // A failed assertion leaves only this helper, not the calling test, which then goes on without
    // the program. Linking again under the same name replaces the earlier file, and the loops
    // below depend on that.
    ASSERT_TRUE(testing::LinkWithMingw(VersionRc(rc), root_ + "/" + name, bits, scratch_));
  }
};

TEST_F(VersionsTest, GameVersionJoinsReleaseAndBuildAsTheGamesReleasesNeed) {
  struct Case {
    const char* release;
    const char* build;
    const char* expected;  // nullptr: false, version unchanged
  };
  // The leading zero has to go before the length rule applies: 01.10 becomes 1.10, which is four
  // characters and stays whole, while shortening first would join 01 and 10. The two comma rows
  // share one release text, so the build alone decides between 1.00 and 1.01. In 1.0.03 the first
  // two characters "1." and the last two "03" give 1.03.
  const Case cases[] = {
      {"01.10", "1115", "1.10.1115"},     // the release's leading zero is dropped
      {"1.10", "01115", "1.10.1115"},     // and the build's
      {"1, 0, 0, 1", "788", "1.00.788"},  // the first two releases carried commas
      {"1, 0, 0, 1", "790", "1.01.790"},
      {"1.0.03", "1115", "1.03.1115"},  // five or more characters: first two and last two
      {"1.10", "", nullptr},
      {"", "1115", nullptr},
  };
  int bits = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.release) + " + " + c.build);
    bits = bits == 64 ? 32 : 64;  // both widths in turn
    MakeExe("vxm2main.exe", GameRc(c.release, c.build), bits);
    std::string version = "keep";
    EXPECT_EQ(GetGameVersion(&version), c.expected != nullptr);
    EXPECT_EQ(version, c.expected ? c.expected : "keep");
  }
}

TEST_F(VersionsTest, AServerInstallationReadsTheServerExecutableFoundInAnyLetterCase) {
  g_install.ServerInstall = true;
  MakeExe("VXM2Server.EXE", GameRc("1.10", "1115"));
  std::string version;
  EXPECT_TRUE(GetGameVersion(&version));
  EXPECT_EQ(version, "1.10.1115");
}

TEST_F(VersionsTest, ToolsetVersionIsTheGameBuildAndTheToolsetLibrarysFullVersion) {
  std::string version = "keep";
  // Unlike GetGameVersion, this function empties the output when it finds no game executable.
  EXPECT_FALSE(GetToolsetVersion(&version));  // no game executable
  EXPECT_EQ(version, "");

  MakeExe("vxm2main.exe", GameRc("1.10", "01115"));
  // False does not mean an empty output here, so a caller must look at the result and not only at
  // the text.
  EXPECT_FALSE(GetToolsetVersion(&version));  // no toolset library: the build alone
  EXPECT_EQ(version, "1115");

  MakeExe("VXM2Toolset.dll", RcVersion{"1,1,1115,0", "0x409, 1200", {}}, 32);
  EXPECT_TRUE(GetToolsetVersion(&version));
  EXPECT_EQ(version, "1115 1.1.1115.0");
}

TEST_F(VersionsTest, FixedVersionForms) {
  struct Case {
    const char* fixed;
    const char* short_form;
    const char* full_form;
  };
  // The short form is the first number, a dot, then the second and third run together; the fourth
  // is left out. Different versions can therefore share a short form: 1,1,12 and 1,11,2 both read
  // 1.112. The last row uses 65535, the largest value each 16-bit field can hold.
  const Case cases[] = {
      {"1,0,3,0", "1.03", "1.0.3.0"},
      {"1,1,12,0", "1.112", "1.1.12.0"},  // no separator between minor and third number
      {"1,2,0,1549", "1.20", "1.2.0.1549"},
      {"65535,65535,65535,65535", "65535.6553565535", "65535.65535.65535.65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixed);
    MakeExe("vxupdate.exe", RcVersion{c.fixed, "0x409, 1200", {}});
    std::string short_form, full_form;
    GetShortFileVersion("vxupdate.exe", &short_form);
    GetFullFileVersion("vxupdate.exe", &full_form);
    EXPECT_EQ(short_form, c.short_form);
    EXPECT_EQ(full_form, c.full_form);
  }
}

TEST_F(VersionsTest, MissingVersionDataLeavesEveryOutputAsPassed) {
  MakeGameFolder();  // its vxm2main.exe is not a Windows program
  ASSERT_TRUE(testing::LinkWithMingw("STRINGTABLE\nBEGIN\n  1, \"no version here\"\nEND\n",
                                     root_ + "/plain.exe", 64, scratch_));
  // The strings are present, but without a translation nothing says which table to open, so only
  // the fixed numbers can be read.
  MakeExe("untranslated.exe", RcVersion{"1,0,3,0", "", {{"040904B0", {{"FileVersion", "1.10"}}}}});
  // Here the translation does lead to the table, since 1200 is 04B0 in hexadecimal, but neither of
  // the two names asked for is in it.
  MakeExe("unnamed.exe", RcVersion{"1,0,3,0", "0x409, 1200", {{"040904B0", {{"Comments", "x"}}}}});
  struct Case {
    const char* file;
    bool fixed;  // the fixed part is there; the strings never are
  };
  const Case cases[] = {{"missing.exe", false}, {"vxm2main.exe", false},    {"plain.exe", false},
                        {"data", false},        {"untranslated.exe", true}, {"unnamed.exe", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // All four readers return nothing that is checked, so the preset text is how this test sees
    // that an output was not written.
    std::string short_form = "keep", full_form = "keep", release = "keep", build = "keep";
    GetShortFileVersion(c.file, &short_form);
    GetFullFileVersion(c.file, &full_form);
    GetFileVersionString(c.file, &release);
    GetPrivateBuild(c.file, &build);
    EXPECT_EQ(short_form, c.fixed ? "1.03" : "keep");
    EXPECT_EQ(full_form, c.fixed ? "1.0.3.0" : "keep");
    EXPECT_EQ(release, "keep");
    EXPECT_EQ(build, "keep");
  }
}

TEST_F(VersionsTest, StringsComeFromTheTableOfTheFirstTranslation) {
  // The first translation is 0x407 with 1252, which is 04E4 in hexadecimal, so the key is
  // 040704e4. That table stands second in the resource, and reading the first one instead would
  // give 9.99 and 9999.
  RcVersion rc{"1,0,0,0",
               "0x407, 1252, 0x409, 1200",
               {{"040904B0", {{"FileVersion", "9.99"}, {"PrivateBuild", "9999"}}},
                {"040704e4", {{"FileVersion", "1.10"}, {"PrivateBuild", "1115"}}}}};
  MakeExe("vxm2main.exe", rc, 32);
  std::string version;
  EXPECT_TRUE(GetGameVersion(&version));
  EXPECT_EQ(version, "1.10.1115");
}

TEST_F(VersionsTest, TheBuiltUpdaterCarriesTheProjectVersion) {
  std::string short_form, full_form;
  GetShortFileVersion(VXUPDATE_EXE, &short_form);
  GetFullFileVersion(VXUPDATE_EXE, &full_form);
  EXPECT_EQ(short_form, "1.01");
  EXPECT_EQ(full_form, "1.0.1.0");
}

TEST_F(VersionsTest, ComparisonsOfVersionTexts) {
  // Text order: no numbers, the empty text is oldest.
  EXPECT_TRUE(IsOlderText("1.10", "1.9"));
  EXPECT_FALSE(IsOlderText("1.9", "1.10"));
  EXPECT_TRUE(IsOlderText("", "0"));
  EXPECT_FALSE(IsOlderText("1.03", "1.03"));
  // The updater's comparison, on dot-free texts, agrees: 110 sorts before 19.
  EXPECT_TRUE(IsOlderText(RemoveDots("1.10"), RemoveDots("1.9")));

  EXPECT_EQ(RemoveDots("1.03"), "103");
  EXPECT_EQ(RemoveDots("1.10.1115"), "1101115");
  EXPECT_EQ(RemoveDots("..."), "");

  struct Order {
    const char* a;
    const char* b;
    bool older;
  };
  // Here 1.9 is older than 1.10, the reverse of the text order above. In the last row the first
  // value is held at 2147483647 and so equals the second; cut to its low 32 bits it would be
  // 1215752191 and wrongly count as older.
  const Order numbers[] = {
      {"1.9", "1.10", true},
      {"1.10.1115", "1.10.1116", true},
      {"1.10.1115", "1.10.1115", false},
      {"1.21.1549", "1.10.1115", false},
      {"", "1", true},
      {"x", "0", false},  // no digits is 0
      {"12abc", "13", true},
      {"99999999999", "2147483647", false},  // saturates
  };
  for (const Order& o : numbers) {
    EXPECT_EQ(IsOlderNumber(o.a, o.b), o.older) << o.a << " vs " << o.b;
  }

  struct Line {
    const char* a;
    const char* b;
    int result;
  };
  // The result is 2 when b belongs to the newer line, 1 when a does, and 0 when the lines are the
  // same or a text is not four digits. 1031 and 1039 differ only in the last digit and count as
  // one line.
  const Line lines[] = {
      {"1031", "1140", 2}, {"1140", "1031", 1},  {"1031", "1039", 0},
      {"2031", "1140", 1}, {"1031", "1.14", 0},  // b still has a dot
      {"103", "1140", 0},  {"10311", "1140", 0}, {"", "", 0},
  };
  for (const Line& l : lines) {
    EXPECT_EQ(CompareReleaseLine(l.a, l.b), l.result) << l.a << " vs " << l.b;
  }
  // This pair gave 2 above. The flag is set last because it would turn the earlier results into 0
  // as well.
  g_install.BetaClient = true;
  EXPECT_EQ(CompareReleaseLine("1031", "1140"), 0);
}

}  // namespace
}  // namespace vx
