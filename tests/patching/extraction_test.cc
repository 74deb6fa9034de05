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
#include "platform/zip_directory.h"
#include "records/session_flags.h"
#include "tests/patching/extraction_archives.h"

namespace vx {
namespace {

using testing::Deflatable;
using testing::HostMember;
using testing::MakeHostZip;
using testing::MakeRawZip;
using testing::MakeZip;
using testing::ZipMember;

// Builds archives below root_, hands them to UnzipArchive with one of the two argument vectors,
// and compares four results: the returned code, the names in g_ExtractedFiles, the lines in
// window_ and the files on disk. The tests share this fixture's helpers, and the refusal suites
// derive from it to run one body over many archives. The tests without a fixture, at the end, feed
// the path, link and text checks directly, with no archive at all.
class ExtractionTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    // MissingProgramIsALogLineAndACode turns this off again before it counts the window's lines.
    g_session.DebugMode = true;
    // The zip tools write the archives into this folder and do not create it themselves.
    std::filesystem::create_directories(root_ + "/temp");
  }
  // The native path, for the tools that make the archive. UnzipArchive gets the same file in the
  // game's form, relative and with a backslash: Archive("one.zip") here is "temp\\one.zip" there.
  std::string Archive(const std::string& name) { return root_ + "/temp/" + name; }
  std::vector<std::string> InflatingLines() {
    std::vector<std::string> out;
    for (const auto& line : window_.lines()) {
      // rfind from position 0 is a test for a prefix, so a line that merely contains the word
      // further on does not count. The colour keeps red error lines out.
      if (line.text.rfind("inflating: ", 0) == 0 && line.colour == kWhite) out.push_back(line.text);
    }
    return out;
  }
};

TEST_F(ExtractionTest, GamePatchVectorListsInflatedMembersFlatInTemp) {
  // The order of the members matters, since the list is compared in archive order. The third name
  // contains the report's own marker, so a parser that looked for the last "inflating: " would cut
  // it to "y". The last member is stored, which UnZip reports as "extracting:" and not
  // "inflating:".
  MakeZip(scratch_, Archive("patch.zip"),
          {{"Data/Sub Folder/a b.txt", Deflatable("a b")},
           {"sub/\xC3\xA9t\xC3\xA9.txt", Deflatable("accent")},
           {"x inflating: y", Deflatable("tricky")},
           {"Shortcut.TXT", Deflatable("[Shortcut]")},
           {"stored.bin", "s", true}});
  // Has the flat name of the first member, so the run must overwrite it without asking.
  Put("temp/a b.txt", "from the last patch");

  EXPECT_EQ(UnzipArchive(GamePatchUnzipVector("temp\\patch.zip")), 0);

  // Four names for five members, without their folders and in lower case: "Shortcut.TXT" is listed
  // as "shortcut.txt", while the file on disk keeps its capitals.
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
  EXPECT_FALSE(Exists("temp/.vxunzip-staging"));
}

TEST_F(ExtractionTest, OptionalContentVectorKeepsFoldersBelowTheGameFolder) {
  // Unlike the game patch vector, this one keeps member folders, so "Modules/New Area.mod" must
  // land in the Modules folder that already exists.
  MakeZip(scratch_, Archive("pack.zip"),
          {{"Modules/New Area.mod", Deflatable("module")}, {"readme.txt", Deflatable("read")}});
  Put("Modules/New Area.mod", "older version");
  // Not in the archive. It shows that an existing folder is merged with the archive's folder and
  // not replaced by it.
  Put("Modules/Other.mod", "kept");

  // The destination is absolute and ends in a backslash. The names in the list are relative to it,
  // so none of root_ may show up in them.
  EXPECT_EQ(UnzipArchive(OptionalContentUnzipVector("temp\\pack.zip", root_ + "\\")), 0);

  EXPECT_EQ(g_ExtractedFiles, (std::vector<std::string>{"modules/new area.mod", "readme.txt"}));
  EXPECT_EQ(Read("Modules/New Area.mod"), Deflatable("module"));
  EXPECT_EQ(Read("readme.txt"), Deflatable("read"));
  EXPECT_EQ(Read("Modules/Other.mod"), "kept");
  EXPECT_FALSE(Exists(".vxunzip-staging"));
}

TEST_F(ExtractionTest, EachRunStartsANewList) {
  MakeZip(scratch_, Archive("one.zip"), {{"one.txt", Deflatable("1")}});
  // Starts with the signature of a zip member but has no central directory, so UnZip finds no
  // archive in it and ends with its status 9.
  Put("temp/bad.zip", "PK\x03\x04 not really an archive");
  // A name no archive here holds: if a run only appended, it would still stand in front of
  // "one.txt". The failed run after it must empty the list as well.
  g_ExtractedFiles = {"left over"};

  EXPECT_EQ(UnzipArchive(GamePatchUnzipVector("temp\\one.zip")), 0);
  EXPECT_EQ(g_ExtractedFiles, std::vector<std::string>{"one.txt"});
  EXPECT_EQ(UnzipArchive(GamePatchUnzipVector("temp\\bad.zip")), 9);
  EXPECT_TRUE(g_ExtractedFiles.empty());
  EXPECT_NE(UnzipArchive(GamePatchUnzipVector("temp\\missing.zip")), 0);
}

// One archive to refuse. `names` goes to MakeRawZip, where a leading "fat:" only selects the host,
// and `offending` is the name as the archive then holds it: "fat:C:\\x.txt" is reported as
// "C:\\x.txt", its backslash unchanged.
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
  // The harmless member comes first, so that extraction which began before all names were checked
  // would leave a file behind.
  names.insert(names.begin(), "harmless.txt");
  MakeRawZip(Archive("evil.zip"), names);

  // Flattening the folders would turn "../escape.txt" into a plain "escape.txt", yet the first
  // vector must refuse the archive just as the second does.
  for (bool junk : {true, false}) {
    std::vector<std::string> vector =
        junk ? GamePatchUnzipVector("temp\\evil.zip")
             : OptionalContentUnzipVector("temp\\evil.zip", "unpacked");
    EXPECT_EQ(UnzipArchive(vector), kUnzipArchiveRefused) << c.label;
    EXPECT_TRUE(g_ExtractedFiles.empty());
    EXPECT_FALSE(Exists("temp/harmless.txt")) << c.label;
    EXPECT_FALSE(Exists("unpacked")) << c.label;
  }
  // The archive was passed as "temp\\evil.zip"; the message shows it with a forward slash.
  EXPECT_TRUE(window_.HasLine("Unable to read zip file: temp/evil.zip", kRed));
  EXPECT_TRUE(window_.HasLine("UnzipArchive: refused member: " + c.offending, kRed)) << c.label;
}

// The parent, absolute and drive forms appear with either separator, and "..\\escape.txt" is
// refused even from a Unix host, where a backslash is an ordinary character. "a/../../escape.txt"
// goes down one folder and up two, so it ends above the destination. The last name would collide
// with the folder that UnzipArchive unpacks into first.
INSTANTIATE_TEST_SUITE_P(
    Members, RefusedArchiveTest,
    ::testing::Values(HostileCase{"Parent", {"../escape.txt"}, "../escape.txt"},
                      HostileCase{"DeepParent", {"a/../../escape.txt"}, "a/../../escape.txt"},
                      HostileCase{"Absolute", {"/tmp/escape.txt"}, "/tmp/escape.txt"},
                      HostileCase{"BackslashParent", {"..\\escape.txt"}, "..\\escape.txt"},
                      HostileCase{"DosParent", {"fat:data\\..\\..\\x.txt"}, "data\\..\\..\\x.txt"},
                      HostileCase{"Drive", {"fat:C:\\x.txt"}, "C:\\x.txt"},
                      HostileCase{"StagingName", {"a/.vxunzip-staging/x"}, "a/.vxunzip-staging/x"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) {
      // GoogleTest builds the test's name from this label, so labels must be unique and hold only
      // letters, digits and underscores.
      return std::string(info.param.label);
    });

// zip's -y stores the link itself; without it the archive would hold a plain copy of the target's
// contents and there would be nothing to refuse.
TEST_F(ExtractionTest, SymbolicLinkMembersAreRefused) {
  std::filesystem::create_directories(scratch_ + "/links");
  std::filesystem::create_symlink("/etc/passwd", scratch_ + "/links/passwd");
  ASSERT_EQ(testing::Shell("cd " + testing::Quoted(scratch_ + "/links") + " && zip -q -y " +
                           testing::Quoted(Archive("links.zip")) + " passwd"),
            0);

  EXPECT_EQ(UnzipArchive(GamePatchUnzipVector("temp\\links.zip")), kUnzipArchiveRefused);
  // symlink_status looks at the link and not at its target, so even a link that leads nowhere
  // would be noticed.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root_ + "/temp/passwd")));
  EXPECT_TRUE(window_.HasLine("UnzipArchive: refused member: passwd", kRed));
}

// UnZip makes a real link of a VMS-made entry with a link mode, but lists it
// with VMS protection text; the next archive would write through it.
TEST_F(ExtractionTest, LinkMadeOnVmsIsRefused) {
  const std::string outside = scratch_ + "/outside";
  std::filesystem::create_directories(outside);
  // Name, host, kind and the link's target. The target is an existing folder outside root_, so a
  // link made from this entry would really lead out of the game folder.
  MakeHostZip(Archive("pack.zip"), {{"hak", 2, HostMember::kLinkMode, outside}});

  EXPECT_EQ(UnzipArchive(OptionalContentUnzipVector("temp\\pack.zip", root_ + "\\")),
            kUnzipArchiveRefused);

  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root_ + "/hak")));
  EXPECT_TRUE(window_.HasLine("UnzipArchive: refused member: hak", kRed));
}

// Every "made by" system, with each way of telling a link: all refused before
// anything is written, whatever the listing shows for them.
class LinkEntryTest : public ExtractionTest,
                      public ::testing::WithParamInterface<HostMember::Kind> {};

// The parameter is the way the link is told; the hosts are looped over inside. That makes 21 hosts
// times two vectors, 42 runs for each parameter.
TEST_P(LinkEntryTest, IsRefusedFromEveryHost) {
  std::vector<int> hosts;
  for (int host = 0; host <= 19; ++host) hosts.push_back(host);
  hosts.push_back(30);  // AtheOS
  for (int host : hosts) {
    SCOPED_TRACE("host " + std::to_string(host));
    const std::string archive = "link" + std::to_string(host) + ".zip";
    // The plain file comes first and is made on the same host, so the link is the only reason to
    // refuse the archive.
    MakeHostZip(Archive(archive), {{"harmless.txt", host, HostMember::kFile, "x"},
                                   {"hak", host, GetParam(), scratch_}});
    for (bool junk : {true, false}) {
      std::string path = "temp\\" + archive;
      EXPECT_EQ(UnzipArchive(junk ? GamePatchUnzipVector(path)
                                  : OptionalContentUnzipVector(path, "unpacked")),
                kUnzipArchiveRefused);
      EXPECT_TRUE(g_ExtractedFiles.empty());
    }
    EXPECT_TRUE(window_.HasLine("UnzipArchive: refused member: hak", kRed));
    EXPECT_TRUE(InflatingLines().empty());  // the program never ran
    EXPECT_FALSE(Exists("temp/harmless.txt"));
    EXPECT_FALSE(Exists("temp/.vxunzip-staging"));
    EXPECT_FALSE(Exists("unpacked"));
  }
}

INSTANTIATE_TEST_SUITE_P(Carriers, LinkEntryTest,
                         ::testing::Values(HostMember::kLinkMode, HostMember::kLinkAsi,
                                           HostMember::kLinkPkUnix));

TEST_F(ExtractionTest, PlainFilesFromEveryHostStillExtract) {
  std::vector<HostMember> members;
  std::vector<std::string> listed;
  for (int host = 0; host <= 30; ++host) {
    // Leaves 0 to 19 and 30, the same 21 hosts as in LinkEntryTest, so a check that refused a host
    // outright would fail here.
    if (host > 19 && host < 30) continue;
    // All in lower case, because the list is reported in lower case and is compared with these
    // names as they are. The name also serves as the contents, which MakeHostZip repeats 40 times
    // and deflates, so that the member is reported as "inflating:".
    std::string name = "docs/host" + std::to_string(host) + ".txt";
    members.push_back({name, host, HostMember::kFile, name});
    listed.push_back(name);
  }
  MakeHostZip(Archive("hosts.zip"), members);

  EXPECT_EQ(UnzipArchive(OptionalContentUnzipVector("temp\\hosts.zip", root_ + "\\")), 0);

  EXPECT_EQ(g_ExtractedFiles, listed);
  for (const std::string& name : listed) {
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(root_ + "/" + name)))
        << name;
  }
}

// A reader that sees every entry as a plain DOS file, so that only what UnZip
// wrote into the staging folder can show the link.
class BlindDirectory : public platform::ZipDirectoryReader {
 public:
  bool Read(std::string_view archive, std::vector<platform::ZipEntry>* entries,
            std::string* error) override {
    // Goes to the reader that was installed before; asking the slot would reach this object again.
    // A failure is passed on with its error text.
    if (!real_.previous().Read(archive, entries, error)) return false;
    for (platform::ZipEntry& entry : *entries) {
      // Host, attributes and extra fields are what tells a link from a file, so all three are
      // overwritten. The name stays, since the refusal has to report it.
      entry.host = 0;
      entry.external_attributes = 0x20;
      entry.extra_fields.clear();
    }
    return true;
  }

 private:
  // Installs this object for as long as it lives and keeps the former reader at hand for Read.
  platform::ScopedService<platform::ZipDirectoryReader> real_{platform::ZipDirectorySlot(), this};
};

TEST_F(ExtractionTest, LinkThatTheDirectoryHidesIsRefusedFromTheStagingFolder) {
  const std::string outside = scratch_ + "/outside";
  std::filesystem::create_directories(outside);
  MakeHostZip(Archive("pack.zip"), {{"readme.txt", 3, HostMember::kFile, "read me"},
                                    {"override/hak", 3, HostMember::kLinkMode, outside}});
  // Must stand before the call and live through it. From here on the check of the directory
  // passes, and UnZip does run.
  BlindDirectory blind;

  EXPECT_EQ(UnzipArchive(OptionalContentUnzipVector("temp\\pack.zip", root_ + "\\")),
            kUnzipArchiveRefused);

  EXPECT_TRUE(window_.HasLine("Unable to read zip file: temp/pack.zip", kRed));
  EXPECT_TRUE(window_.HasLine("UnzipArchive: refused member: override/hak", kRed));
  EXPECT_TRUE(g_ExtractedFiles.empty());
  // Not even the link's parent folder arrives: the link is found while everything is still in the
  // staging folder, and the whole archive is dropped with it.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root_ + "/override")));
  EXPECT_FALSE(Exists("readme.txt"));
  EXPECT_FALSE(Exists(".vxunzip-staging"));
}

// Links that an earlier attack left in the game folder: nothing is written
// through them, and nothing else of the archive is moved in either.
TEST_F(ExtractionTest, LinkStandingInTheDestinationIsRefused) {
  namespace fs = std::filesystem;
  fs::create_directories(scratch_ + "/outside");
  std::ofstream(scratch_ + "/victim.txt") << "precious";
  // Two kinds of link: a folder link in the middle of a member's path, and below it a file link
  // exactly where a member would go.
  fs::create_directory_symlink(scratch_ + "/outside", root_ + "/hak");
  fs::create_symlink(scratch_ + "/victim.txt", root_ + "/temp/next.zip");
  struct Case {
    const char* member;
    // The part of the path that is the link, which is what the message names: for "hak/new.hak"
    // that is "hak", not the member.
    const char* link;
  } cases[] = {{"hak/new.hak", "hak"}, {"temp/next.zip", "temp/next.zip"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    MakeZip(scratch_, Archive("pack.zip"),
            {{"readme.txt", Deflatable("read")}, {c.member, Deflatable("payload")}});

    EXPECT_EQ(UnzipArchive(OptionalContentUnzipVector("temp\\pack.zip", root_ + "\\")),
              kUnzipArchiveRefused);

    EXPECT_TRUE(window_.HasLine(
        std::string("UnzipArchive: refused, not a plain file or folder in the destination: ") +
            c.link,
        kRed));
    EXPECT_TRUE(g_ExtractedFiles.empty());
    EXPECT_FALSE(Exists("readme.txt"));
    // zip adds to an archive that exists. Without this the second round would still hold
    // "hak/new.hak" and be refused for the first link again.
    fs::remove(root_ + "/temp/pack.zip");
  }
  EXPECT_TRUE(fs::is_empty(scratch_ + "/outside"));
  std::string victim;
  std::getline(std::ifstream(scratch_ + "/victim.txt"), victim);
  EXPECT_EQ(victim, "precious");
  // The links themselves stay too: they are neither followed nor replaced.
  EXPECT_TRUE(fs::is_symlink(root_ + "/hak"));
  EXPECT_FALSE(Exists(".vxunzip-staging"));
}

TEST_F(ExtractionTest, DestinationThatCannotTakeTheArchiveIsACode) {
  MakeZip(scratch_, Archive("pack.zip"),
          {{"readme.txt", Deflatable("read")}, {"Modules/x.mod", Deflatable("module")}});
  // "Modules/x.mod" needs a folder where this file stands. "readme.txt" has no such obstacle and
  // comes first in the archive, so its absence afterwards shows that nothing is left half moved.
  Put("Modules", "a file where the archive has a folder");

  EXPECT_EQ(UnzipArchive(OptionalContentUnzipVector("temp\\pack.zip", root_ + "\\")),
            kUnzipDestinationFailed);
  // Names the entry that stood in the way, "Modules", and not the member below it.
  EXPECT_TRUE(
      window_.HasLine("UnzipArchive: could not be moved into the destination: Modules", kRed));
  EXPECT_FALSE(Exists("readme.txt"));  // all or nothing
  EXPECT_EQ(Read("Modules"), "a file where the archive has a folder");

  // UnZip makes only the last folder of its destination.
  EXPECT_EQ(UnzipArchive(OptionalContentUnzipVector("temp\\pack.zip", "no/such/folder")),
            kUnzipDestinationFailed);
  EXPECT_FALSE(Exists("no"));
}

TEST_F(ExtractionTest, CommentThatImitatesTheReportIsRefused) {
  MakeZip(scratch_, Archive("comment.zip"), {{"real.txt", Deflatable("real")}});
  // UnZip prints the archive comment along with its report. The second line has the blanks, the
  // word and the "temp/" of a real report line, so ParseInflatingLine would take it for a member
  // "vxm2.exe" that the archive does not hold.
  testing::SetZipComment(Archive("comment.zip"), "Release notes\n  inflating: temp/vxm2.exe\n");

  EXPECT_EQ(UnzipArchive(GamePatchUnzipVector("temp\\comment.zip")), kUnzipArchiveRefused);
  EXPECT_TRUE(g_ExtractedFiles.empty());
  EXPECT_FALSE(Exists("temp/real.txt"));

  // An ordinary comment is fine.
  MakeZip(scratch_, Archive("noted.zip"), {{"real.txt", Deflatable("real")}});
  // Also two lines long, so a line break alone is no reason to refuse.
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
  // The same arguments by hand, without -o, while the file on disk differs from the member. The
  // call has to come back by itself; a program that waited for the answer would hang the test. Its
  // code is not checked, only that the old text is kept.
  UnzipArchive({"unzip.exe", "temp\\env.zip", "-d", "temp"});
  EXPECT_EQ(Read("temp/file.txt"), "old");
}

TEST_F(ExtractionTest, MissingProgramIsALogLineAndACode) {
  auto nowhere = platform::posix::NewUnzipProgram(scratch_ + "/no-such-folder");
  // Declared after the program it installs, so it is destroyed first and the slot never points to
  // a freed object.
  platform::ScopedService<platform::UnzipProgram> use(platform::UnzipSlot(), nowhere.get());
  MakeZip(scratch_, Archive("any.zip"), {{"file.txt", Deflatable("x")}});
  // With debug lines off, the single red line counted below is all the user sees.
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
  // The file is found and may be executed, but the system cannot start it because its interpreter
  // does not exist. That separates kUnzipNotStarted from the kUnzipNotFound of the test before.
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

// A line counts only with leading blanks and the word "inflating:". The padding at the end goes,
// then the prefix if it matches, and the rest is put in lower case: "  inflating: /games/vx
// m2/Sub/File.MOD  " with prefix "/games/vx m2/" gives "sub/file.mod". A path with another prefix
// is kept whole, as "other/name.txt" shows.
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
  // Dots are harmful only as a whole path part of exactly two: "a..b" and "..." are ordinary
  // names. The empty path counts as contained.
  for (const char* good : {"vxm.ini", "sub/vxm.ini", "sub\\vxm.ini", "a..b\\c", "...", ""}) {
    EXPECT_TRUE(IsContainedRelativePath(good)) << good;
  }
  // A ".." part is refused wherever it stands, even in "a/../b", which would resolve to a place
  // inside. "c:x" has no separator but still names a drive.
  for (const char* bad : {"..", "../x", "..\\x", "a/../b", "a\\..\\b", "a/..", "/etc/x",
                          "\\windows\\x", "C:\\x", "c:x"}) {
    EXPECT_FALSE(IsContainedRelativePath(bad)) << bad;
  }
}

TEST(LinkEntryCheckTest, AttributesAndExtraFields) {
  // The Unix mode sits in the upper 16 bits of the attributes: 0120777 is 0xA1FF, stored as
  // 0xA1FF0000. An id of 0 means no extra field, and a mode of 0 leaves the field as the only
  // evidence.
  auto entry = [](uint32_t mode, uint16_t id = 0, std::string data = {}) {
    platform::ZipEntry e;
    e.name = "x";
    e.host = 2;
    e.external_attributes = mode << 16;
    if (id != 0) e.extra_fields.push_back({id, true, std::move(data)});
    return e;
  };
  // Pieces of an ASi field: 4 bytes of CRC, 2 of mode, 8 of size and ids. Bytes after these 14 are
  // a link target, so "/etc" makes a link even with a file's mode. The CRC is mere filler, not
  // computed from the rest. The PKWARE field has 12 fixed bytes before its target.
  const std::string crc(4, '\0'), ids(8, '\0');
  const std::string file_mode("\xA4\x81", 2), link_mode("\xFF\xA1", 2);  // 0100644, 0120777
  struct Case {
    const char* label;
    platform::ZipEntry entry;
    bool link;
  } cases[] = {
      {"file", entry(0100644), false},
      {"folder", entry(040755), false},
      {"link mode", entry(0120777), true},
      {"link type, no permissions", entry(0120000), true},
      {"ASi file", entry(0, 0x756e, crc + file_mode + ids), false},
      {"ASi link mode", entry(0, 0x756e, crc + link_mode + ids), true},
      {"ASi link target, file mode", entry(0, 0x756e, crc + file_mode + ids + "/etc"), true},
      {"ASi too short for a mode", entry(0, 0x756e, crc), false},
      {"PKWARE Unix times only", entry(0, 0x000d, std::string(12, '\0')), false},
      {"PKWARE Unix link target", entry(0, 0x000d, std::string(12, '\0') + "/etc"), true},
      {"other field", entry(0, 0x5455, crc + link_mode + ids + "/etc"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLinkEntry(c.entry), c.link) << c.label;
}

TEST(MemberListingTest, ListingMustHoldEveryAnnouncedMember) {
  // The second line announces two entries, and the parser must find that many. One blank separates
  // the time from the name, so the two blanks before "lead" give the name " lead".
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
  EXPECT_EQ(members[1].name, " lead");

  // Without date and time the line yields no member: one found against two announced, so the whole
  // listing fails instead of passing over a name unchecked. A listing that announces no number
  // fails too.
  lines[3] = "lrwxrwxrwx  3.0 unx       11 bx stor garbled";
  EXPECT_FALSE(ParseMemberListing(lines, &members));
  EXPECT_FALSE(ParseMemberListing({"Archive:  x.zip"}, &members));
}

}  // namespace
}  // namespace vx
