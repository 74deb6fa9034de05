// Extraction with Info-ZIP's unzip: the vectors, the member report, and the
// archives that are refused before anything is written.
#include "patching/extraction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "patching/extraction_check.h"
#include "platform/posix/unzip_posix.h"
#include "platform/unzip.h"
#include "records/session_flags.h"
#include "tests/patching/extraction_archives.h"

namespace vx {
namespace {

using testing::Deflatable;
using testing::MakeRawZip;
using testing::MakeZip;
using testing::ZipMember;

class ExtractionTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    g_session.DebugMode = true;
    std::filesystem::create_directories(root_ + "/temp");
  }
  std::string Archive(const std::string& name) { return root_ + "/temp/" + name; }
  std::vector<std::string> InflatingLines() {
    std::vector<std::string> out;
    for (const auto& line : window_.lines()) {
      if (line.text.rfind("inflating: ", 0) == 0 && line.colour == kWhite) out.push_back(line.text);
    }
    return out;
  }
};

TEST_F(ExtractionTest, GamePatchVectorListsInflatedMembersFlatInTemp) {
  MakeZip(scratch_, Archive("patch.zip"),
          {{"Data/Sub Folder/a b.txt", Deflatable("a b")},
           {"sub/\xC3\xA9t\xC3\xA9.txt", Deflatable("accent")},
           {"x inflating: y", Deflatable("tricky")},
           {"Shortcut.TXT", Deflatable("[Shortcut]")},
           {"stored.bin", "s", true}});

  EXPECT_EQ(UnzipArchive(GamePatchUnzipVector("temp\\patch.zip")), 0);

  EXPECT_EQ(g_ExtractedFiles, (std::vector<std::string>{"a b.txt", "\xC3\xA9t\xC3\xA9.txt",
                                                        "x inflating: y", "shortcut.txt"}));
  EXPECT_EQ(InflatingLines(),
            (std::vector<std::string>{"inflating: a b.txt", "inflating: \xC3\xA9t\xC3\xA9.txt",
                                      "inflating: x inflating: y", "inflating: shortcut.txt"}));
  // -j: every member directly in "temp"; the stored one is there but not listed.
  EXPECT_EQ(Read("temp/a b.txt"), Deflatable("a b"));
  EXPECT_TRUE(Exists("temp/Shortcut.TXT"));
  EXPECT_EQ(Read("temp/stored.bin"), "s");
  EXPECT_FALSE(Exists("temp/Data"));
}

TEST_F(ExtractionTest, OptionalContentVectorKeepsFoldersBelowTheGameFolder) {
  MakeZip(scratch_, Archive("pack.zip"),
          {{"Modules/New Area.mod", Deflatable("module")}, {"readme.txt", Deflatable("read")}});

  EXPECT_EQ(UnzipArchive(OptionalContentUnzipVector("temp\\pack.zip", root_ + "\\")), 0);

  EXPECT_EQ(g_ExtractedFiles, (std::vector<std::string>{"modules/new area.mod", "readme.txt"}));
  EXPECT_EQ(Read("Modules/New Area.mod"), Deflatable("module"));
}

TEST_F(ExtractionTest, EachRunStartsANewList) {
  MakeZip(scratch_, Archive("one.zip"), {{"one.txt", Deflatable("1")}});
  Put("temp/bad.zip", "PK\x03\x04 not really an archive");
  g_ExtractedFiles = {"left over"};

  EXPECT_EQ(UnzipArchive(GamePatchUnzipVector("temp\\one.zip")), 0);
  EXPECT_EQ(g_ExtractedFiles, std::vector<std::string>{"one.txt"});
  EXPECT_EQ(UnzipArchive(GamePatchUnzipVector("temp\\bad.zip")), 9);
  EXPECT_TRUE(g_ExtractedFiles.empty());
  EXPECT_NE(UnzipArchive(GamePatchUnzipVector("temp\\missing.zip")), 0);
}

struct HostileCase {
  const char* label;
  std::vector<std::string> names;
  std::string offending;
};

class RefusedArchiveTest : public ExtractionTest,
                           public ::testing::WithParamInterface<HostileCase> {};

TEST_P(RefusedArchiveTest, NothingIsExtractedInEitherVector) {
  const HostileCase& c = GetParam();
  std::vector<std::string> names = c.names;
  names.insert(names.begin(), "harmless.txt");
  MakeRawZip(Archive("evil.zip"), names);

  for (bool junk : {true, false}) {
    std::vector<std::string> vector =
        junk ? GamePatchUnzipVector("temp\\evil.zip")
             : OptionalContentUnzipVector("temp\\evil.zip", "unpacked");
    EXPECT_EQ(UnzipArchive(vector), kUnzipArchiveRefused) << c.label;
    EXPECT_TRUE(g_ExtractedFiles.empty());
    EXPECT_FALSE(Exists("temp/harmless.txt")) << c.label;
    EXPECT_FALSE(Exists("unpacked")) << c.label;
  }
  EXPECT_TRUE(window_.HasLine("Unable to read zip file: temp\\evil.zip", kRed));
  EXPECT_TRUE(window_.HasLine("UnzipArchive: refused member: " + c.offending, kRed)) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Members, RefusedArchiveTest,
    ::testing::Values(HostileCase{"Parent", {"../escape.txt"}, "../escape.txt"},
                      HostileCase{"DeepParent", {"a/../../escape.txt"}, "a/../../escape.txt"},
                      HostileCase{"Absolute", {"/tmp/escape.txt"}, "/tmp/escape.txt"},
                      HostileCase{"BackslashParent", {"..\\escape.txt"}, "..\\escape.txt"},
                      HostileCase{"DosParent", {"fat:data\\..\\..\\x.txt"}, "data\\..\\..\\x.txt"},
                      HostileCase{"Drive", {"fat:C:\\x.txt"}, "C:\\x.txt"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) {
      return std::string(info.param.label);
    });

TEST_F(ExtractionTest, SymbolicLinkMembersAreRefused) {
  std::filesystem::create_directories(scratch_ + "/links");
  std::filesystem::create_symlink("/etc/passwd", scratch_ + "/links/passwd");
  ASSERT_EQ(testing::Shell("cd " + testing::Quoted(scratch_ + "/links") + " && zip -q -y " +
                           testing::Quoted(Archive("links.zip")) + " passwd"),
            0);

  EXPECT_EQ(UnzipArchive(GamePatchUnzipVector("temp\\links.zip")), kUnzipArchiveRefused);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root_ + "/temp/passwd")));
  EXPECT_TRUE(window_.HasLine("UnzipArchive: refused member: passwd", kRed));
}

TEST_F(ExtractionTest, CommentThatImitatesTheReportIsRefused) {
  MakeZip(scratch_, Archive("comment.zip"), {{"real.txt", Deflatable("real")}});
  testing::SetZipComment(Archive("comment.zip"), "Release notes\n  inflating: temp/vxm2.exe\n");

  EXPECT_EQ(UnzipArchive(GamePatchUnzipVector("temp\\comment.zip")), kUnzipArchiveRefused);
  EXPECT_TRUE(g_ExtractedFiles.empty());
  EXPECT_FALSE(Exists("temp/real.txt"));

  // An ordinary comment is fine.
  MakeZip(scratch_, Archive("noted.zip"), {{"real.txt", Deflatable("real")}});
  testing::SetZipComment(Archive("noted.zip"), "Patch 1.23\nfor every edition");
  EXPECT_EQ(UnzipArchive(GamePatchUnzipVector("temp\\noted.zip")), 0);
  EXPECT_EQ(g_ExtractedFiles, std::vector<std::string>{"real.txt"});
}

TEST_F(ExtractionTest, TheProgramTakesNoOptionsFromTheEnvironmentAndNeverWaits) {
  MakeZip(scratch_, Archive("env.zip"), {{"file.txt", Deflatable("new")}});
  // Options in the process's own environment, set in a child process of the
  // test so that they never reach the test runner's environment.
  EXPECT_EXIT(
      {
        setenv("UNZIP", "-l", 1);  // would turn the extraction into a listing
        setenv("UNZIPOPT", "-n", 1);
        setenv("ZIPINFO", "-1", 1);  // would change the member listing
        bool extracted = UnzipArchive(GamePatchUnzipVector("temp\\env.zip")) == 0 &&
                         Read("temp/file.txt") == Deflatable("new");
        std::_Exit(extracted ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");

  // Without -o the program would ask before overwriting; it gets no answer.
  Put("temp/file.txt", "old");
  UnzipArchive({"unzip.exe", "temp\\env.zip", "-d", "temp"});
  EXPECT_EQ(Read("temp/file.txt"), "old");
}

TEST_F(ExtractionTest, MissingProgramIsALogLineAndACode) {
  auto nowhere = platform::posix::NewUnzipProgram(scratch_ + "/no-such-folder");
  platform::ScopedService<platform::UnzipProgram> use(platform::UnzipSlot(), nowhere.get());
  MakeZip(scratch_, Archive("any.zip"), {{"file.txt", Deflatable("x")}});
  g_session.DebugMode = false;

  int code = UnzipArchive(GamePatchUnzipVector("temp\\any.zip"));

  EXPECT_EQ(code, platform::kUnzipNotFound);
  ASSERT_EQ(window_.lines().size(), 1u);
  EXPECT_EQ(window_.lines()[0].colour, kRed);
  EXPECT_NE(window_.lines()[0].text.find("unzip"), std::string::npos);
  EXPECT_FALSE(Exists("temp/file.txt"));
}

TEST_F(ExtractionTest, ProgramThatCannotRunIsACode) {
  const std::string bin = scratch_ + "/broken-bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin + "/unzip") << "#!/no/such/interpreter\n";
  std::filesystem::permissions(bin + "/unzip", std::filesystem::perms::owner_all);
  auto broken = platform::posix::NewUnzipProgram(bin);
  platform::ScopedService<platform::UnzipProgram> use(platform::UnzipSlot(), broken.get());
  MakeZip(scratch_, Archive("any.zip"), {{"file.txt", Deflatable("x")}});

  int code = UnzipArchive(GamePatchUnzipVector("temp\\any.zip"));

  EXPECT_EQ(code, platform::kUnzipNotStarted);
  EXPECT_TRUE(
      window_.HasLine("UnzipArchive: the unzip program could not be run: " + bin + "/unzip", kRed));
}

TEST(InflatingLineTest, OnlyInflatingLinesNameMembers) {
  struct Case {
    const char* line;
    const char* prefix;
    bool listed;
    const char* name;
  } cases[] = {
      {"  inflating: temp/a b.txt               ", "temp/", true, "a b.txt"},
      {"  inflating: temp/x inflating: y        ", "temp/", true, "x inflating: y"},
      {"  inflating: temp/Shortcut.TXT", "temp/", true, "shortcut.txt"},
      {"  inflating: /games/vx m2/Sub/File.MOD  ", "/games/vx m2/", true, "sub/file.mod"},
      {"  inflating: other/name.txt   ", "temp/", true, "other/name.txt"},
      {"  inflating: plain.txt", "", true, "plain.txt"},
      {" extracting: temp/stored.bin            ", "temp/", false, ""},
      {"   creating: temp/folder/", "temp/", false, ""},
      {"    linking: temp/lnk  -> /etc/passwd ", "temp/", false, ""},
      {"Archive:  temp/patch.zip", "temp/", false, ""},
      {"inflating: temp/no-leading-blanks", "temp/", false, ""},
      {"", "temp/", false, ""},
  };
  for (const Case& c : cases) {
    std::string name;
    EXPECT_EQ(ParseInflatingLine(c.line, c.prefix, &name), c.listed) << c.line;
    if (c.listed) {
      EXPECT_EQ(name, c.name) << c.line;
    }
  }
}

TEST(ContainedPathTest, SeparatorsDrivesAndParents) {
  for (const char* good : {"vxm.ini", "sub/vxm.ini", "sub\\vxm.ini", "a..b\\c", "...", ""}) {
    EXPECT_TRUE(IsContainedRelativePath(good)) << good;
  }
  for (const char* bad : {"..", "../x", "..\\x", "a/../b", "a\\..\\b", "a/..", "/etc/x",
                          "\\windows\\x", "C:\\x", "c:x"}) {
    EXPECT_FALSE(IsContainedRelativePath(bad)) << bad;
  }
}

TEST(MemberListingTest, ListingMustHoldEveryAnnouncedMember) {
  std::vector<std::string> lines = {
      "Archive:  temp/t.zip",
      "Zip file size: 658 bytes, number of entries: 2",
      "-rw-r--r--  3.0 unx     1500 tx defN 26-Dec-21 00:49 a b.txt",
      "lrwxrwxrwx  3.0 unx       11 bx stor 26-Dec-21 00:49  lead",
      "2 files, 1511 bytes uncompressed, 42 bytes compressed:  97.2%",
  };
  std::vector<ArchiveMember> members;
  ASSERT_TRUE(ParseMemberListing(lines, &members));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "a b.txt");
  EXPECT_FALSE(members[0].symlink);
  EXPECT_EQ(members[1].name, " lead");
  EXPECT_TRUE(members[1].symlink);

  lines[3] = "lrwxrwxrwx  3.0 unx       11 bx stor garbled";
  EXPECT_FALSE(ParseMemberListing(lines, &members));
  EXPECT_FALSE(ParseMemberListing({"Archive:  x.zip"}, &members));
}

}  // namespace
}  // namespace vx
