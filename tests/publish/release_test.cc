/*
 * Builds whole server roots from small generated game trees and compares the result file by file,
 * or checks that a bad release is refused with the right message and leaves the disk as it was.
 * Most tests compose a TOML description as text, pass it to Release(), which loads it and builds,
 * and then read the output folder. Archives are listed by zipinfo and packages expanded by
 * msexpand, so both programs must be installed where the tests run. The last test needs no fixture
 * and calls the info text composer directly.
 */
#include "tools/publish/release.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "metadata/info_text.h"
#include "patching/checksums.h"
#include "platform/digest.h"
#include "tests/publish/publish_fixture.h"
#include "tools/publish/info_writer.h"
#include "tools/publish/zip_writer.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// "name method" of every member, as Info-ZIP's zipinfo reports them.
std::vector<std::string> Members(const std::string& zip) {
  std::vector<std::string> members;
  std::string listing = [&] {
    std::string text;
    // If the command cannot be started the text stays empty, and so does the list; the comparison
    // in the calling test then fails.
    if (FILE* pipe = popen(("zipinfo -s '" + zip + "'").c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
      pclose(pipe);
    }
    return text;
  }();
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    // Only member rows have nine words and a first word of ten characters, which leaves out
    // zipinfo's heading and totals. In a row for readme.txt, w[5] is "defX" and w[8] the name,
    // giving "readme.txt defX". A name with a space in it would make ten words and be left out, so
    // test files have names without spaces.
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    // -rw-r--r--  6.3 unx  size  tx  method  date  time  name
    if (w.size() == 9 && w[0].size() == 10) members.push_back(w[8] + " " + w[5]);
  }
  return members;
}

class ReleaseTest : public testing::PublishTest {
 protected:
  // The base SetUp() must run first, since it sets pub_, where the trees go. Only the middle tree
  // has readme.txt, so the first step has a file to add and the second one to remove.
  void SetUp() override {
    PublishTest::SetUp();
    MakeTree("1.10", "1115");
    MakeTree("1.12", "1295", {{"readme.txt", "new in 1.12"}});
    MakeTree("1.13", "1409");
    // Only the name is set here. The folder is not created, so a test of a refused release can
    // check that it still does not exist.
    root_out_ = scratch_ + "/root";
  }
  std::string ThreeVersions(const std::string& extra_for_second = "") const {
    std::string game = GameSection({"trees/1.10.1115", "trees/1.12.1295", "trees/1.13.1409"});
    if (!extra_for_second.empty()) {
      // The extra text goes just before the last version heading, directly after the tree line of
      // the second version, so TOML reads its keys as fields of that version. They therefore
      // affect the step from 1.10.1115 to 1.12.1295 and not the one after it.
      size_t third = game.rfind("[[game.version]]");
      game.insert(third, extra_for_second);
    }
    return "sites = [\"http://127.0.0.1:9/\", \"ftp://127.0.0.1:9/mirror\"]\n" + UpdaterSection() +
           game;
  }
  std::string Root(const std::string& name) const { return ReadFile(root_out_ + "/" + name); }

  std::string root_out_;
};

TEST_F(ReleaseTest, ServerRootOfThreeVersions) {
  std::string error;
  ASSERT_TRUE(Release(ThreeVersions(), root_out_, &error)) << error;

  // The versions stand in the file names without their dots: 1.10.1115 becomes 1101115 and
  // 1.12.1295 becomes 1121295.
  const std::string first = "vxm2_pcx1_english_from1101115_to1121295";
  const std::string second = "vxm2_pcx1_english_from1121295_to1131409";
  std::vector<std::string> names;
  // TreeContents() returns a map, so the names come sorted and the list below must be sorted too.
  // As the whole list is compared, a stray file in the root fails the test as surely as a missing
  // one.
  for (const auto& [name, contents] : testing::TreeContents(root_out_)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{".vxpublish", "patchw32.dl_", "vxm2_pc_autopatch.txt",
                                             "vxm2_pc_english_config12.txt",
                                             "vxm2_pc_version_look_up.txt", "vxm2_pcx1_english.txt",
                                             first + ".txt", first + ".zip", second + ".txt",
                                             second + ".zip", "vxm2stub.ex_", "vxupdate.ne_"}));

  // Each version points to the next one, not to the newest, so an installation of 1.10.1115 goes
  // through 1.12.1295 to reach 1.13.1409. The newest version has no line of its own.
  EXPECT_EQ(Root("vxm2_pcx1_english.txt"),
            "version1.10.1115=1.12.1295\nversion1.12.1295=1.13.1409\n"
            "site=http://127.0.0.1:9/\nsite=ftp://127.0.0.1:9/mirror\n");
  // The key is the build number followed by the file version of the toolset library. MakeTree()
  // puts the build in the third place of that version, so build 1115 gives "1115 1.1.1115.0".
  EXPECT_EQ(Root("vxm2_pc_version_look_up.txt"),
            "1115 1.1.1115.0=1.10\n1295 1.1.1295.0=1.12\n1409 1.1.1409.0=1.13\n");
  EXPECT_EQ(Root(first + ".txt"), GetDataChecksum(Root(first + ".zip")));  // the digits alone
  EXPECT_EQ(Members(root_out_ + "/" + first + ".zip"),
            (std::vector<std::string>{first + ".rtp defX"}));

  // The updater's packages expand (by an independent decoder) to the files given.
  const std::string info = Root("vxm2_pc_autopatch.txt");
  struct Package {
    const char* server_name;
    const char* key;
    const char* source;
  } packages[] = {{"vxupdate.ne_", "vxupdate.ne_", "bin/vxupdate"},
                  {"vxm2stub.ex_", "vxm2stub.ex_", "bin/vxm2stub"},
                  {"patchw32.dl_", "patchw32.dl_", "bin/Patchw32.dll"}};
  for (const Package& p : packages) {
    // The checksum in the info text is that of the packed file as it lies on the server, not of
    // the program inside it.
    EXPECT_EQ(ReadInfoValue(info, p.key), GetDataChecksum(Root(p.server_name))) << p.key;
    ASSERT_EQ(testing::Shell("msexpand < '" + root_out_ + "/" + p.server_name + "' > '" + scratch_ +
                             "/expanded'"),
              0);
    EXPECT_EQ(ReadFile(scratch_ + "/expanded"), ReadFile(pub_ + "/" + p.source)) << p.key;
  }
  // The engine library has two lines: "patchw32.dl_" carries the checksum of the package and
  // "patchw32.dll" that of the expanded library.
  EXPECT_EQ(ReadInfoValue(info, "patchw32.dll"),
            GetDataChecksum(ReadFile(pub_ + "/bin/Patchw32.dll")));
  EXPECT_EQ(ReadInfoValue(info, "latestautopatcherversion"), "1.01");  // from its version block
  EXPECT_EQ(ReadInfoValue(info, "lateststubversion"), "1.03");
  EXPECT_EQ(ReadInfoValue(info, "latestenglishconfigversion"), "1.2");
  EXPECT_EQ(ReadInfoValue(info, "latestenglishconfigmd5"),
            GetDataChecksum(ReadFile(pub_ + "/config.txt")));
  EXPECT_EQ(Root("vxm2_pc_english_config12.txt"), ReadFile(pub_ + "/config.txt"));
}

TEST_F(ReleaseTest, SameInputSameBytes) {
  std::string error;
  ASSERT_TRUE(Release(ThreeVersions(), root_out_, &error)) << error;
  // The second release goes to another folder, so a root that recorded its own path would differ.
  // Release() builds with two threads, so the order in which they finish must not show in the
  // bytes either.
  auto first = testing::TreeContents(root_out_);
  ASSERT_TRUE(Release(ThreeVersions(), scratch_ + "/again", &error)) << error;
  EXPECT_TRUE(first == testing::TreeContents(scratch_ + "/again"));
  // Released over the earlier root, which it replaces.
  ASSERT_TRUE(Release(ThreeVersions(), root_out_, &error)) << error;
  EXPECT_TRUE(first == testing::TreeContents(root_out_));
}

TEST_F(ReleaseTest, PatchFilesBesideTheEnginePatch) {
  WriteFile(pub_ + "/extra/Readme.TXT", "read me");
  WriteFile(pub_ + "/extra/shortcut.txt", "manifest");
  WriteFile(pub_ + "/extra/iniupdate.txt", "vxm2.ini,Display,Width,1024\n");
  WriteFile(pub_ + "/extra/patch.txt", "Patch 1.12\nNotes.\n");
  WriteFile(pub_ + "/extra/2da/classes.2da", "2DA V2.0");
  WriteFile(pub_ + "/extra/2da/sub/feats.2da", "2DA V2.0 feats");
  WriteFile(pub_ + "/extra/empty.dat", "");
  std::string error;
  // Besides the files list, each of these fields names one file or folder. The 2da folder is
  // packed into an archive of its own, which travels as a single member of the patch archive.
  ASSERT_TRUE(Release(ThreeVersions("files = [\"extra/Readme.TXT\", \"extra/empty.dat\"]\n"
                                    "shortcuts = \"extra/shortcut.txt\"\n"
                                    "ini_updates = \"extra/iniupdate.txt\"\n"
                                    "notes = \"extra/patch.txt\"\n"
                                    "two_da_sources = \"extra/2da\"\n"),
                      root_out_, &error))
      << error;
  // The members are sorted by byte value, so the digit in "2dasource.zip" comes before the capital
  // of "Readme.TXT", and that before the small letters. Names keep the case they have on disk.
  const std::string archive = root_out_ + "/vxm2_pcx1_english_from1101115_to1121295.zip";
  // Flat, sorted and every member deflated, the empty one too.
  EXPECT_EQ(Members(archive),
            (std::vector<std::string>{"2dasource.zip defX", "Readme.TXT defX", "empty.dat defX",
                                      "iniupdate.txt defX", "patch.txt defX", "shortcut.txt defX",
                                      "vxm2_pcx1_english_from1101115_to1121295.rtp defX"}));
  // Members() needs a file on disk, so the inner archive is taken out and written to the scratch
  // folder first. Unlike the patch archive, it keeps subfolders, as "sub/feats.2da" shows.
  std::string sources;
  ASSERT_TRUE(publish::ReadZipMember(archive, "2dasource.zip", &sources, &error)) << error;
  WriteFile(scratch_ + "/2da.zip", sources);
  EXPECT_EQ(Members(scratch_ + "/2da.zip"),
            (std::vector<std::string>{"classes.2da defX", "sub/feats.2da defX"}));
  // The next step carries none of them.
  EXPECT_EQ(Members(root_out_ + "/vxm2_pcx1_english_from1121295_to1131409.zip").size(), 1u);
}

TEST_F(ReleaseTest, ProblemsFoundInTheNamedFiles) {
  WriteFile(pub_ + "/extra/shortcut.txt.bak", "x");
  WriteFile(pub_ + "/extra/old.rtp", "x");
  // These two names differ only in case. The patch archive has no folders, so there the files
  // would meet under one name.
  WriteFile(pub_ + "/extra/a/readme.txt", "x");
  WriteFile(pub_ + "/extra/b/README.txt", "y");
  WriteFile(pub_ + "/noversion.txt", "[Links]\n");
  const std::string game = GameSection({"trees/1.10.1115", "trees/1.12.1295", "trees/1.13.1409"});
  struct Case {
    std::string text;
    std::string problem;
  } cases[] = {
      {ThreeVersions("version = \"1.12.1296\"\n"),
       "release.toml:16: game[1].version[2].version: \"1.12.1296\", but the tree's vxm2main.exe "
       "says 1.12.1295"},
      {"sites = [\"http://a/\"]\n" + UpdaterSection() +
           GameSection({"trees/1.12.1295", "trees/1.10.1115"}),
       "release.toml:15: game[1].version[2].tree: 1.10.1115 is not newer than 1.12.1295"},
      {"sites = [\"http://a/\"]\n" + UpdaterSection() +
           "[[game]]\nedition = \"pc\"\nlanguage = \"english\"\n[[game.version]]\ntree = "
           "\"trees/1.10.1115\"\n",
       "game[1].version[1].tree: the files make it a pcx1 installation, not pc"},
      {ThreeVersions("files = [\"extra/shortcut.txt.bak\"]\n"),
       "shortcut.txt.bak would be taken for the instruction file shortcut.txt"},
      {ThreeVersions("files = [\"extra/old.rtp\"]\n"),
       "old.rtp would be taken for the engine's patch file"},
      {ThreeVersions("files = [\"extra/a/readme.txt\", \"extra/b/README.txt\"]\n"),
       "are both named README.txt"},
      {"sites = [\"http://a/\"]\n[updater]\nstub_version = \"1.04\"\n" +
           UpdaterSection().substr(10),
       "updater.stub_version: \"1.04\", but vxm2stub carries version 1.03"},
      {"sites = [\"http://a/\"]\n" + UpdaterSection() + "version = \"1.3\"\n",
       "updater.config[1].version: \"1.3\", but config.txt says 1.2"},
      {"sites = [\"http://a/\"]\n[updater]\nprogram = \"bin/vxupdate\"\nstub = \"bin/vxm2stub\"\n"
       "engine = \"bin/Patchw32.dll\"\n[[updater.config]]\nlanguage = \"english\"\n"
       "file = \"noversion.txt\"\n",
       "updater.config[1].file: noversion.txt has no \"Version=\" line"},
      {"sites = [\"http://a/\"]\n" + UpdaterSection() + game +
           "[lookup]\n\"1295 1.1.1295.0\" = \"1.11\"\n",
       "lookup.\"1295 1.1.1295.0\": release 1.11, but"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Release(c.text, root_out_, &error)) << c.text;
    EXPECT_NE(error.find(c.problem), std::string::npos)
        << "wanted " << c.problem << "\ngot " << error;
    // No case may create the root, not even those where the problem lies in the last part of the
    // description. This also means that each case starts without a root.
    EXPECT_FALSE(fs::exists(root_out_)) << c.text;
  }
  // Nothing is left beside the target either.
  for (const auto& entry : fs::directory_iterator(scratch_)) {
    // The target is named "root", and the folders a release works in beside it have names that
    // start with ".root.".
    EXPECT_EQ(entry.path().filename().string().find(".root."), std::string::npos) << entry.path();
  }
}

// Everything the files can tell is found before any patch is built, and told
// at once: each problem at the line of its field, in line order.
TEST_F(ReleaseTest, EveryProblemAtOnceBeforeAnyPatchIsBuilt) {
  WriteFile(pub_ + "/signing.key", std::string(128, 'a') + "\n");
  // The mode is set explicitly so that the test does not depend on the umask. 0644 lets the group
  // and others read the key, which is the first problem expected below.
  ASSERT_EQ(chmod((pub_ + "/signing.key").c_str(), 0644), 0);
  const std::string text =
      "sites = [\"http://a/\"]\n"        // 1
      "signing_key = \"signing.key\"\n"  // 2
      "[updater]\n"                      // 3
      "program = \"bin/vxupdate\"\n"     // 4
      "version = \"1.02\"\n"             // 5
      "stub = \"bin/vxm2stub\"\n"        // 6
      "engine = \"bin/Patchw32.dll\"\n"  // 7
      "[[updater.config]]\n"             // 8
      "language = \"english\"\n"         // 9
      "file = \"config.txt\"\n"          // 10
      "version = \"1.3\"\n"              // 11
      "[[game]]\n"                       // 12
      "edition = \"pcx2\"\n"             // 13
      "language = \"english\"\n"         // 14
      "colour = \"red\"\n"               // 15
      "[[game.version]]\n"               // 16
      "tree = \"trees/1.10.1115\"\n"     // 17
      "[[game.version]]\n"               // 18
      "tree = \"trees/1.12.1295\"\n";    // 19
  publish::ReleaseDescription description;
  publish::ReleaseFacts facts;
  std::string error;
  EXPECT_FALSE(publish::PrepareRelease(WriteDescription(text), &description, &facts, &error));
  const std::string file = pub_ + "/release.toml:";
  EXPECT_EQ(error,
            file +
                "2: signing_key: others than its owner may use this secret key file (chmod 600 "
                "it)\n" +
                file +
                "5: updater.version: \"1.02\", but vxupdate carries version 1.01 (the updater "
                "would update itself for ever)\n" +
                file + "11: updater.config[1].version: \"1.3\", but config.txt says 1.2\n" + file +
                "15: game[1].colour: unknown field\n" + file +
                "17: game[1].version[1].tree: the files make it a pcx1 installation, not pcx2\n" +
                file +
                "19: game[1].version[2].tree: the files make it a pcx1 installation, not pcx2\n");
  // The library's own entry checks the files before it builds anything.
  publish::ReleaseOptions options;
  options.log = [this](std::string_view line) { log_.emplace_back(line); };
  EXPECT_FALSE(publish::BuildRelease(description, root_out_, options, &error));
  EXPECT_NE(error.find("5: updater.version: "), std::string::npos) << error;
  // The empty log shows that the release was refused before the builder reported any work.
  EXPECT_TRUE(log_.empty());
  EXPECT_FALSE(fs::exists(root_out_));
}

TEST_F(ReleaseTest, AFailedReleaseLeavesThePreviousRoot) {
  std::string error;
  ASSERT_TRUE(Release(ThreeVersions(), root_out_, &error)) << error;
  const auto before = testing::TreeContents(root_out_);

  // The last patch cannot be built (a tree with a symbolic link is refused).
  fs::create_symlink("common.bin", pub_ + "/trees/1.13.1409/data/link.bin");
  // The link is in the newest tree, so the step from 1.10.1115 to 1.12.1295 is sound and only the
  // last one fails. Even so, nothing of the new release may reach the root.
  EXPECT_FALSE(Release(ThreeVersions(), root_out_, &error));
  EXPECT_NE(error.find("game[1].version[3]: the patch from 1.12.1295 cannot be built"),
            std::string::npos)
      << error;
  EXPECT_TRUE(before == testing::TreeContents(root_out_));

  // Writing fails part of the way.
  fs::remove(pub_ + "/trees/1.13.1409/data/link.bin");
  // The link had to go first, or this release would fail for the same reason as the one before and
  // never test the writing.
  files_.FailWritesAfter(1000);
  EXPECT_FALSE(Release(ThreeVersions(), root_out_, &error));
  files_.FailWritesAfter(-1);
  EXPECT_TRUE(before == testing::TreeContents(root_out_));
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(scratch_)) {
    beside.push_back(entry.path().filename().string());
  }
  // rfind with position 0 matches only at the start of the name. The root itself has no leading
  // dot, so it is not counted.
  EXPECT_EQ(std::count_if(beside.begin(), beside.end(),
                          [](const std::string& n) { return n.rfind(".root", 0) == 0; }),
            0);
}

TEST_F(ReleaseTest, OnlyEmptyFoldersAndOwnRootsAreReplaced) {
  WriteFile(root_out_ + "/holiday.jpg", "not a server root");
  std::string error;
  EXPECT_FALSE(Release(ThreeVersions(), root_out_, &error));
  EXPECT_NE(error.find("is not a server root made by vxpublish"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(root_out_ + "/holiday.jpg"), "not a server root");

  fs::remove(root_out_ + "/holiday.jpg");
  // Removing the picture leaves root_out_ in place as an empty folder, which a release may fill.
  // The second release then finds the marker that the first one wrote.
  ASSERT_TRUE(Release(ThreeVersions(), root_out_, &error)) << error;  // empty folder
  EXPECT_TRUE(fs::exists(root_out_ + "/.vxpublish"));
  ASSERT_TRUE(Release(ThreeVersions(), root_out_, &error)) << error;  // its own root

  // A marker counts only as the plain file a release writes.
  const std::string marker = ReadFile(root_out_ + "/.vxpublish");
  const std::string other = scratch_ + "/photos";
  WriteFile(scratch_ + "/elsewhere/.vxpublish", marker);
  WriteFile(scratch_ + "/elsewhere/notes", "some other file");
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"a link to a marker elsewhere",
       [&](const std::string& m) { fs::create_symlink(scratch_ + "/elsewhere/.vxpublish", m); }},
      {"a link to another file",
       [&](const std::string& m) { fs::create_symlink(scratch_ + "/elsewhere/notes", m); }},
      {"a folder", [](const std::string& m) { fs::create_directory(m); }},
      {"other contents", [](const std::string& m) { WriteFile(m, "vxpublish\n"); }},
      {"the marker and more", [&](const std::string& m) { WriteFile(m, marker + "x"); }},
      {"an empty file", [](const std::string& m) { WriteFile(m, ""); }},
  };
  for (const Case& c : cases) {
    // Each case starts from a new folder, because the one before may have left a link or a folder
    // under the marker's name. remove_all() deletes a link and not what it points to, so the files
    // in "elsewhere" last for all the cases.
    fs::remove_all(other);
    // This also creates the folder, and has to come before make(): create_symlink() and
    // create_directory() do not create missing parents.
    WriteFile(other + "/holiday.jpg", "not a server root");
    c.make(other + "/.vxpublish");
    EXPECT_FALSE(Release(ThreeVersions(), other, &error)) << c.what;
    EXPECT_NE(error.find("is not a server root made by vxpublish"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(other + "/holiday.jpg"), "not a server root") << c.what;
  }
}

TEST_F(ReleaseTest, OptionalContentAndTalkTables) {
  WriteFile(pub_ + "/packs/tharn/modules/Tharn.mod", "the module");
  WriteFile(pub_ + "/packs/tharn/hak/tharn.hak", testing::Noise(70000, 3));
  WriteFile(pub_ + "/packs/readme/docs/readme.txt", "read me");
  WriteFile(pub_ + "/talk/dialog.tlk", "TLK V3.0 english");
  // The zip is made by an outside program, from inside the folder, so that its member names start
  // with "docs/".
  ASSERT_EQ(testing::Shell("cd '" + pub_ + "/packs/readme' && zip -q -r ../readme.zip docs"), 0);
  // The first package is a folder and gives no size or time, so the release must work them out.
  // The second is a finished zip and gives both, which must appear as written. The key file
  // "tharn.mod" also has to match "Tharn.mod" in the package although the case differs.
  const std::string text = ThreeVersions() +
                           "[[talk_table]]\nlanguage = \"english\"\nsource = \"talk\"\n"
                           "[[optional_content]]\nedition = \"pcx1\"\nlanguage = \"english\"\n"
                           "[[optional_content.package]]\nname = \"The Ruins of Tharn\"\n"
                           "key_file = \"tharn.mod\"\nsource = \"packs/tharn\"\n"
                           "url = \"http://127.0.0.1:9/tharn\"\n"
                           "[[optional_content.package]]\nname = \"Read me\"\n"
                           "key_file = \"readme.txt\"\nsource = \"packs/readme.zip\"\n"
                           "url = \"http://127.0.0.1:9/readme\"\nsize = \"1 KB\"\n"
                           "time = \"a moment\"\n";
  std::string error;
  ASSERT_TRUE(Release(text, root_out_, &error)) << error;

  const std::string tharn_zip = Root("tharn.zip");
  EXPECT_EQ(Root("tharn.txt"), GetDataChecksum(tharn_zip));
  EXPECT_EQ(Root("readme.zip"), ReadFile(pub_ + "/packs/readme.zip"));  // a zip is kept as it is
  EXPECT_EQ(Root("readme.txt"), GetDataChecksum(Root("readme.zip")));
  EXPECT_EQ(Members(root_out_ + "/tharn.zip"),
            (std::vector<std::string>{"hak/tharn.hak defX", "modules/Tharn.mod defX"}));
  // The [MD5] values are those of the key files inside the packages; the checksums of the zips are
  // in tharn.txt and readme.txt. The size is rounded up to whole KB: 1024 bytes give 1 KB and 1025
  // give 2 KB.
  EXPECT_EQ(Root("vxm2_pcx1_english_optional_content.txt"),
            "[Key Files]\nfile1=tharn.mod\nfile2=readme.txt\n"
            "[MD5]\nfile1=" +
                GetDataChecksum("the module") + "\nfile2=" + GetDataChecksum("read me") +
                "\n"
                "[Package Name]\nfile1=The Ruins of Tharn\nfile2=Read me\n"
                "[URL]\nfile1=http://127.0.0.1:9/tharn\nfile2=http://127.0.0.1:9/readme\n"
                "[Size]\nfile1=" +
                std::to_string((tharn_zip.size() + 1023) / 1024) +
                " KB\n"
                "file2=1 KB\n"
                "[Time]\nfile1=1 minute\nfile2=a moment\n");

  EXPECT_EQ(Members(root_out_ + "/english_dialog.zip"),
            (std::vector<std::string>{"dialog.tlk defX"}));
  EXPECT_EQ(Root("english_dialog.md5"), GetDataChecksum(Root("english_dialog.zip")));

  // A package without its key file where the updater looks for it.
  const std::string misplaced = ThreeVersions() +
                                "[[optional_content]]\nedition = \"pcx1\"\nlanguage = \"english\"\n"
                                "[[optional_content.package]]\nname = \"Tharn\"\n"
                                "key_file = \"tharn.bic\"\nsource = \"packs/tharn\"\n"
                                "url = \"http://x/\"\n";
  // The extension of the key file decides the folder it must be in: a .bic file is expected in
  // localvault, and this package has only modules and hak.
  EXPECT_FALSE(Release(misplaced, scratch_ + "/other", &error));
  EXPECT_NE(error.find("package[1].source: the package holds no localvault/tharn.bic"),
            std::string::npos)
      << error;
}

TEST(ComposeInfoTextTest, KeysThatOccurInOtherLinesComeFirst) {
  publish::InfoText info;
  // "version1.1" is also the start of "version1.10.1115". In the order given here, a search for
  // the shorter key would stop at the longer one's line, so the composer has to swap the two.
  info.lines = {{"version1.10.1115", "1.12.1295"}, {"version1.1", "1.10.1115"}};
  info.absent = {"version1.12.1295"};
  info.list_key = "site";
  info.list_values = {"http://a/"};
  std::string text, error;
  ASSERT_TRUE(publish::ComposeInfoText(info, &text, &error)) << error;
  EXPECT_EQ(text, "version1.1=1.10.1115\nversion1.10.1115=1.12.1295\nsite=http://a/\n");

  // A key found inside a line that must come before it cannot be placed.
  info.lines = {{"ab", "x"}, {"b", "ab"}};
  info.absent.clear();
  // "b" occurs in the line "ab=x", so its own line would have to come first. But "ab" occurs in
  // "b=ab", which asks for the opposite order, so neither order works.
  EXPECT_FALSE(publish::ComposeInfoText(info, &text, &error));
  EXPECT_NE(error.find("hold each other"), std::string::npos) << error;

  // A key meant to name nothing that the text would still find.
  info.lines = {};
  info.absent = {"version1.13"};
  info.list_values = {"http://a/version1.13=1.14"};
  EXPECT_FALSE(publish::ComposeInfoText(info, &text, &error));
  EXPECT_NE(error.find("\"version1.13\" would be read as \"1.14\""), std::string::npos) << error;
}

}  // namespace
}  // namespace vx
