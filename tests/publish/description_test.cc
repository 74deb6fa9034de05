#include "tools/publish/description.h"

#include <gtest/gtest.h>

#include "tests/publish/publish_fixture.h"

namespace vx {
namespace {

using publish::ReleaseDescription;

class DescriptionTest : public testing::PublishTest {
 protected:
  void SetUp() override {
    PublishTest::SetUp();
    MakeTree("1.10", "1115");
    MakeTree("1.12", "1295");
    testing::WriteFile(pub_ + "/notes.txt", "Patch 1.12\nFixed things.\n");
    std::filesystem::create_directories(pub_ + "/packs/tharn/modules");
    testing::WriteFile(pub_ + "/packs/tharn/modules/tharn.mod", "module");
  }
};

TEST_F(DescriptionTest, EverythingItCanName) {
  std::string text = "sites = [\"http://127.0.0.1:8080/\", \"ftp://127.0.0.1:2121/patches\"]\n" +
                     UpdaterSection() +
                     "[[game]]\n"
                     "edition = \"pcx1\"\n"
                     "language = \"english\"\n"
                     "[[game.version]]\n"
                     "tree = \"trees/1.10.1115\"\n"
                     "version = \"1.10.1115\"\n"
                     "[[game.version]]\n"
                     "tree = \"trees/1.12.1295\"\n"
                     "notes = \"notes.txt\"\n"
                     "files = [\"notes.txt\"]\n"
                     "[[talk_table]]\n"
                     "language = \"english\"\n"
                     "source = \"packs/tharn\"\n"
                     "[[optional_content]]\n"
                     "edition = \"pcx1\"\n"
                     "language = \"english\"\n"
                     "[[optional_content.package]]\n"
                     "name = \"The Ruins of Tharn\"\n"
                     "key_file = \"tharn.mod\"\n"
                     "source = \"packs/tharn\"\n"
                     "url = \"http://example.invalid/tharn\"\n"
                     "[lookup]\n"
                     "\"1049 1.0.1049.0\" = \"1.06\"\n"
                     "[patch]\n"
                     "level = 3\n";
  ReleaseDescription d;
  std::string error;
  ASSERT_TRUE(Load(text, &d, &error)) << error;
  EXPECT_EQ(d.sites.size(), 2u);
  EXPECT_EQ(d.updater.program, pub_ + "/bin/vxupdate");
  ASSERT_EQ(d.updater.configs.size(), 1u);
  ASSERT_EQ(d.games.size(), 1u);
  ASSERT_EQ(d.games[0].versions.size(), 2u);
  EXPECT_EQ(d.games[0].versions[0].version, "1.10.1115");
  EXPECT_EQ(d.games[0].versions[1].notes, pub_ + "/notes.txt");
  EXPECT_EQ(d.games[0].versions[1].origin.text, pub_ + "/release.toml:15: game[1].version[2]");
  ASSERT_EQ(d.catalogues.size(), 1u);
  EXPECT_EQ(d.catalogues[0].packages[0].key_file, "tharn.mod");
  ASSERT_EQ(d.lookup.size(), 1u);
  EXPECT_EQ(d.lookup[0].release, "1.06");
  EXPECT_EQ(d.patch_level, 3);
}

TEST_F(DescriptionTest, ProblemsNameTheFieldAndTheLine) {
  const std::string game = GameSection({"trees/1.10.1115", "trees/1.12.1295"});
  struct Case {
    std::string text;
    std::string problem;  // after "<file>:"
  } cases[] = {
      {"sites = [\"http://a/\"]\n" + game, "1: updater: missing"},
      {"sites = [\"http://a/\"]\n[updater]\nstub = \"bin/vxm2stub\"\nengine = "
       "\"bin/Patchw32.dll\"\n",
       "2: updater.program: missing"},
      {"sites = [\"http://a/\"]\n" + UpdaterSection() + "programm = \"x\"\n",
       "9: updater.config[1].programm: unknown field"},
      {"color = 3\n" + UpdaterSection(), "1: color: unknown field"},
      {"sites = \"http://a/\"\n" + UpdaterSection(), "1: sites: must be a list of texts"},
      {"sites = [\"http://A/\"]\n" + UpdaterSection(),
       "1: sites: \"http://A/\" must be lower case"},
      {"sites = [\"gopher://a/\"]\n" + UpdaterSection(),
       "1: sites: \"gopher://a/\" must begin with http:// or ftp://"},
      {"sites = [\"http://a/version1/\"]\n" + UpdaterSection(),
       "1: sites: \"http://a/version1/\" must not contain \"version\""},
      {UpdaterSection() + game, "8: game[1].sites: missing"},
      {"sites = [\"http://a/\"]\n" + UpdaterSection() +
           "[[game]]\nedition = \"pcx3\"\nlanguage = \"English\"\n[[game.version]]\ntree = "
           "\"trees/1.10.1115\"\n",
       "10: game[1].edition: must be pc, pcx1 or pcx2"},
      {"sites = [\"http://a/\"]\n" + UpdaterSection() +
           "[[game]]\nedition = \"pcx1\"\nlanguage = \"English\"\n[[game.version]]\ntree = "
           "\"trees/1.10.1115\"\n",
       "11: game[1].language: must be lower-case"},
      {"sites = [\"http://a/\"]\n" + UpdaterSection() +
           "[[game]]\nedition = \"pcx1\"\nlanguage = \"english\"\n",
       "9: game[1].version: missing"},
      {"sites = [\"http://a/\"]\n" + UpdaterSection() +
           "[[game]]\nedition = \"pcx1\"\nlanguage = \"english\"\n[[game.version]]\ntree = "
           "\"trees/none\"\n",
       "13: game[1].version[1].tree: \"trees/none\" does not exist"},
      {"sites = [\"http://a/\"]\n" + UpdaterSection() +
           "[[game]]\nedition = \"pcx1\"\nlanguage = \"english\"\n[[game.version]]\ntree = "
           "\"trees/1.10.1115\"\nversion = \"1.10/../x\"\n",
       "14: game[1].version[1].version: must be decimal numbers and dots"},
      {"sites = [\"http://a/\"]\n" + UpdaterSection() +
           "[[game]]\nedition = \"pcx1\"\nlanguage = \"english\"\n[[game.version]]\ntree = "
           "\"trees/1.10.1115\"\nnotes = \"notes.txt\"\n",
       "12: game[1].version[1]: the oldest version has no patch leading to it"},
      {"sites = [\"http://a/\"]\n" + UpdaterSection() + game + game,
       "16: game[2]: pcx1 english again"},
      {"sites = [\"http://a/\"]\n" + UpdaterSection() +
           "[[optional_content]]\nedition = \"pc\"\nlanguage = \"english\"\n"
           "[[optional_content.package]]\nname = \"Pack of file2 things\"\nkey_file = \"tharn\"\n"
           "source = \"packs/tharn\"\nurl = \"ftp://x/\"\n",
       "13: optional_content[1].package[1].name: must not hold \"file\" followed by a digit"},
      {"sites = [\"http://a/\"]\n" + UpdaterSection() +
           "[[optional_content]]\nedition = \"pc\"\nlanguage = \"english\"\n"
           "[[optional_content.package]]\nname = \"Tharn\"\nkey_file = \"../tharn.mod\"\n"
           "source = \"packs/tharn\"\nurl = \"http://x/\"\n",
       "14: optional_content[1].package[1].key_file: must be a plain file name"},
      {"sites = [\"http://a/\"]\n" + UpdaterSection() + "[lookup]\n\"1115\" = \"1.10\"\n",
       "10: lookup.\"1115\": must be a build number, a blank and a version"},
      {"sites = [\"http://a/\"]\n" + UpdaterSection() + "[patch]\nlevel = 40\n",
       "10: patch.level: must be from 1 to 22"},
      {"sites = [\"http://a/\"\n", "1:22: "},  // TOML syntax: line and column
  };
  for (const Case& c : cases) {
    ReleaseDescription d;
    std::string error;
    EXPECT_FALSE(Load(c.text, &d, &error)) << c.text;
    EXPECT_NE(error.find(pub_ + "/release.toml:" + c.problem), std::string::npos)
        << "wanted " << c.problem << "\ngot " << error;
  }
}

TEST_F(DescriptionTest, EveryProblemIsReportedAtOnce) {
  ReleaseDescription d;
  std::string error;
  ASSERT_FALSE(
      Load("sites = [\"HTTP://a/\"]\n[updater]\nprogram = 5\nstub = \"none\"\n", &d, &error));
  EXPECT_NE(error.find(":1: sites:"), std::string::npos) << error;
  EXPECT_NE(error.find(":3: updater.program: must be a text"), std::string::npos) << error;
  EXPECT_NE(error.find(":4: updater.stub: \"none\" does not exist"), std::string::npos) << error;
  EXPECT_NE(error.find(":2: updater.engine: missing"), std::string::npos) << error;
}

}  // namespace
}  // namespace vx
