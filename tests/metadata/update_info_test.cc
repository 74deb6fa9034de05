/*
 * Tests how published information texts become the two records g_game_update_info and
 * g_updater_info. The first tests check the text look-ups alone; the others run whole reads
 * against the fixture's local servers. A read asks the version server first and falls back to a
 * text file on the web server; a game read then fetches the checksum text named after the two
 * versions, and restores the installed version from the game's files when that text is missing.
 * Files and replies must be in place before the read, which is judged by the records, the window's
 * lines and the paths fetched.
 */
#include "metadata/update_info.h"

#include <gtest/gtest.h>

#include "metadata/info_text.h"
#include "platform/registry.h"
#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "tests/metadata/info_fixture.h"

namespace vx {
namespace {

using testing::InfoReaderTest;

// --- the text format ----------------------------------------------------------

TEST(ReadInfoValueTest, Lookups) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  } cases[] = {
      {"a=1\nb=2\n", "b", "2"},
      {"a=1\r\nb=2\r\n", "a", "1"},                    // no "\r" in the value
      {"a=1\nb=2", "b", ""},                           // last line without "\n"
      {"x = padded value \t\n", "x", "padded value"},  // trimmed both ends
      {"k=v=w\n", "k", "v=w"},                         // after the first "="
      {"lonely key here\n", "key", "key here"},        // no "=": the line from the key on
      {"none=1\n", "absent", ""},
      // The first occurrence wins: version1.1 is found inside the 1.10.1115 line.
      {"version1.10.1115=1.12.1295\nversion1.1=9.9\n", "version1.1", "1.12.1295"},
      {"version1.1=9.9\nversion1.10.1115=1.12.1295\n", "version1.1", "9.9"},
      {"", "a", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadInfoValue(c.text, c.key), c.value) << c.text << " / " << c.key;
  }
}

TEST(ReadInfoValuesTest, SiteLines) {
  std::vector<std::string> sites = {"kept"};
  // A line without "=" gives nothing here, while ReadInfoValue returns such a line from the key
  // on. Values are added behind "kept", so a caller who wants a fresh list must clear it first.
  ReadInfoValues(
      "site = http://a/ \t\nwebsite=x\nsite\nversion1=2\nsite=ftp://b/p\nsite=no-newline", "site",
      &sites);
  // "website" holds "site"; the bare word is skipped; the last line has no "\n".
  EXPECT_EQ(sites, (std::vector<std::string>{"kept", "http://a/", "x", "ftp://b/p"}));
}

TEST(ReadInfoValuesTest, KeysThatFindThemselvesAgainEnd) {
  std::vector<std::string> values;
  // The empty key is found again wherever the search resumes, so the search must move past a line
  // once its value is taken: "a=1" gives "1", "=2" gives "2", and then it ends.
  ReadInfoValues("a=1\n=2\n", "", &values);
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));
  values.clear();
  // A key that begins with "\n" has an empty line each time, never a value.
  ReadInfoValues("x\nk=1\nk=2\n", "\nk", &values);
  EXPECT_TRUE(values.empty());
}

TEST(IsSafeVersionTextTest, DigitsAndDotsUpToSixtyFour) {
  // Empty text passes: having no next version is a normal outcome, as NothingToFetch shows below.
  EXPECT_TRUE(IsSafeVersionText(""));
  EXPECT_TRUE(IsSafeVersionText("1.12.1295"));
  EXPECT_TRUE(IsSafeVersionText(std::string(64, '1')));
  EXPECT_FALSE(IsSafeVersionText(std::string(65, '1')));
  // Versions become part of file names, "1.12.1295" as "1121295", so slashes, signs and spaces
  // must not get through.
  for (const char* bad : {"1.2a", "..\\..\\x", "1/2", "1.2 ", "-1", "1,2"}) {
    EXPECT_FALSE(IsSafeVersionText(bad)) << bad;
  }
}

// --- the game patch information -------------------------------------------------

constexpr char kChain[] =
    "Version1.10.1115=1.12.1295\r\n"
    "version1.12.1295=1.13.1409\r\n"
    "site = FTP://Mirror.Example/Patches/ \r\n"
    "website=http://127.0.0.1:9/\r\n"
    "site\r\n";

class GameInfoTest : public InfoReaderTest {
 protected:
  void SetUp() override {
    InfoReaderTest::SetUp();
    // Decides the names asked for, "vxm2_pcx1_english.txt" and the query "pcx1_english", so it
    // must exist before Read.
    Put("data/scripts_x1.zip", "x1");  // edition pcx1
  }
  // Sets the installed version alone and leaves the record's other fields as an earlier read left
  // them. True means that the read went through, not that there is a patch; a filled
  // PatchArchiveMd5 tells that.
  bool Read(const std::string& installed) {
    g_game_update_info.CurrentVersion = installed;
    return HttpGetLatestGameInfo("english");
  }
};

TEST_F(GameInfoTest, HttpFallbackFollowsTheChain) {
  Publish("vxm2_pcx1_english.txt", kChain);
  // The space and the line break are trimmed but the letter case survives, unlike in the
  // information text, whose mixed-case site comes out in lower case below.
  Publish("vxm2_pcx1_english_from1101115_to1121295.txt", " 0123456789abcdef0123456789ABCDEF\n");

  ASSERT_TRUE(Read("1.10.1115"));
  const GameUpdateInfo& info = g_game_update_info;
  EXPECT_EQ(info.NextVersion, "1.12.1295");
  EXPECT_TRUE(info.MorePatchesAfter);
  EXPECT_EQ(info.PatchArchiveName, "vxm2_pcx1_english_from1101115_to1121295.zip");
  EXPECT_EQ(info.PatchArchiveMd5, "0123456789abcdef0123456789ABCDEF");
  EXPECT_EQ(info.Sites,
            (std::vector<std::string>{"ftp://mirror.example/patches/", "http://127.0.0.1:9/"}));
  EXPECT_EQ(info.CurrentVersion, "1.10.1115");
  EXPECT_TRUE(window_.HasLine("No Response from Patch Version Server. Doing an HTTP get."));
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"/vxm2_pcx1_english.txt",
                                                 "/vxm2_pcx1_english_from1101115_to1121295.txt"}));

  // The last step of the chain has nothing after it.
  Publish("vxm2_pcx1_english_from1121295_to1131409.txt", "0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(Read("1.12.1295"));
  EXPECT_EQ(g_game_update_info.NextVersion, "1.13.1409");
  // No line of kChain starts from 1.13.1409, so the flag that the first read set must go back to
  // false.
  EXPECT_FALSE(g_game_update_info.MorePatchesAfter);
}

TEST_F(GameInfoTest, VersionServerReplyIsUsedWithoutTheFile) {
  // The information file stays unpublished, so a successful read must have used the reply. The
  // checksum text still comes over HTTP.
  AnswerVersionQueries({{"pcx1_english", "version1.12.1295=1.13.1409\nsite=http://a/\n"}});
  Publish("vxm2_pcx1_english_from1121295_to1131409.txt", "fedcba9876543210fedcba9876543210");

  ASSERT_TRUE(Read("1.12.1295"));
  EXPECT_EQ(g_game_update_info.NextVersion, "1.13.1409");
  EXPECT_EQ(g_game_update_info.PatchArchiveMd5, "fedcba9876543210fedcba9876543210");
  EXPECT_TRUE(window_.HasLine("Using Version Info from Patch Version Server"));
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"/vxm2_pcx1_english_from1121295_to1131409.txt"}));
  EXPECT_EQ(udp_->requests(), (std::vector<std::string>{"BPUSpcx1_english"}));
}

TEST_F(GameInfoTest, ReplyWithoutFinalLineBreak) {
  AnswerVersionQueries({{"pcx1_english", "site=http://a/\nversion1.12.1295=1.13.1409"}});
  // Losing the version line is no failed read: it counts as no next version, and the sites before
  // it are kept.
  ASSERT_TRUE(Read("1.12.1295"));
  EXPECT_EQ(g_game_update_info.NextVersion, "");  // the key's line never ended
  EXPECT_EQ(g_game_update_info.Sites, (std::vector<std::string>{"http://a/"}));
}

TEST_F(GameInfoTest, NothingToFetch) {
  struct Case {
    const char* installed;
    const char* text;
    const char* next;
  } cases[] = {
      {"1.13.1409", "version1.12.1295=1.13.1409\n", ""},  // no line for the installed version
      {"1.13.1409", "version1.13.1409=1.12.1295\n", "1.12.1295"},  // not older
      {"1.03.1", "version1.03.1=1.14.0\n", "1.14.0"},  // 1031 to 1140: another release line
  };
  for (const Case& c : cases) {
    Publish("vxm2_pcx1_english.txt", c.text);
    ASSERT_TRUE(Read(c.installed)) << c.text;
    // The next version is recorded even when no patch is fetched for it, so a filled NextVersion
    // alone does not promise one.
    EXPECT_EQ(g_game_update_info.NextVersion, c.next) << c.text;
    EXPECT_EQ(g_game_update_info.PatchArchiveMd5, "") << c.text;
    EXPECT_FALSE(g_game_update_info.MorePatchesAfter) << c.text;
    EXPECT_EQ(Fetched().back(), "/vxm2_pcx1_english.txt") << "no checksum fetched: " << c.text;
  }
}

// A next version that is no version number is refused in a line every
// player sees, and the fetch fails: it is not "no patch", which would tell the
// player that the game is up to date.
TEST_F(GameInfoTest, ServerTextThatIsNoVersionFailsTheFetch) {
  // SetUp turned debug mode on; with it off, the refusal must show as an ordinary line.
  g_session.DebugMode = false;
  for (const std::string& next : {std::string("..\\..\\evil"), std::string("1.2/../x"),
                                  std::string(65, '9'), std::string("1.12.1295x")}) {
    // The second line gives the refused version a successor, so MorePatchesAfter would turn true
    // if the text were used after all.
    Publish("vxm2_pcx1_english.txt", "version1.10.1115=" + next + "\nversion" + next + "=2\n");
    ASSERT_FALSE(Read("1.10.1115")) << next;
    EXPECT_EQ(g_game_update_info.NextVersion, "") << next;
    EXPECT_FALSE(g_game_update_info.MorePatchesAfter) << next;
    EXPECT_EQ(g_game_update_info.PatchArchiveName, "");
    // The message holds up to 80 characters; the longest text here has 65 and appears whole,
    // without the dots.
    EXPECT_TRUE(window_.HasLine("The patch server's version text is not a version number: " +
                                    LowerInfoText(next).substr(0, 80) +
                                    (next.size() > 80 ? "..." : ""),
                                kRed))
        << next;
  }
  EXPECT_EQ(Fetched().size(), 4u);  // the information file each time, no checksum
}

TEST_F(GameInfoTest, FailedFetchOfTheText) {
  ASSERT_FALSE(Read("1.10.1115"));  // no file published
  EXPECT_TRUE(window_.HasLine("Can not find patch file: /vxm2_pcx1_english.txt", kRed));

  g_session.AbortRequested = true;
  Publish("vxm2_pcx1_english.txt", kChain);
  ASSERT_FALSE(Read("1.10.1115"));
}

TEST_F(GameInfoTest, StaleFieldsAreCleared) {
  // Sites are appended as they are read, so without clearing first the stale one would head the
  // list.
  g_game_update_info.Sites = {"http://stale/"};
  g_game_update_info.PatchArchiveMd5 = "00000000000000000000000000000000";
  Publish("vxm2_pcx1_english.txt", "site=http://fresh/\n");
  ASSERT_TRUE(Read("1.13.1409"));
  EXPECT_EQ(g_game_update_info.Sites, (std::vector<std::string>{"http://fresh/"}));
  EXPECT_EQ(g_game_update_info.PatchArchiveMd5, "");
}

// A recorded version without a published patch: the version is restored from
// the installed files and the patch asked for again.
class RestoringGameInfoTest : public GameInfoTest {
 protected:
  void SetUp() override {
    GameInfoTest::SetUp();
    // The step to 1.12.1295 is announced but its checksum text is not published, which sends the
    // read into restoring the version.
    Publish("vxm2_pcx1_english.txt", "version1.10.1115=1.12.1295\nsite=http://a/\n");
    Publish("vxm2_pc_version_look_up.txt", "1295 1.1.1295.0=1.12\n1116 1.1.1116.0=1.10\n");
    versions_.Fixed("VXM2Toolset.dll", 1, 1, 0, 0);
    ASSERT_TRUE(WriteRegistryNumber(g_install.GameRegistryKey, "Language", 0));
  }
  // The build goes into both places a version is read from: the executable's own build text and
  // the third number of the DLL. "1295" makes the DLL 1.1.1295.0, which matches a line of the
  // look-up table. It must be a number that fits 16 bits.
  void InstalledFiles(const std::string& release, const std::string& build) {
    versions_.Game("vxm2main.exe", release, build);
    versions_.Fixed("VXM2Toolset.dll", 1, 1, static_cast<uint16_t>(std::stoi(build)), 0);
  }
};

TEST_F(RestoringGameInfoTest, FilesAlreadyAtThePatchTarget) {
  InstalledFiles("1.12", "1295");
  ASSERT_TRUE(Read("1.10.1115"));
  // The table gives release 1.12 for build 1295, so current and next version meet and the read
  // succeeds with no patch to fetch.
  EXPECT_EQ(g_game_update_info.CurrentVersion, "1.12.1295");
  EXPECT_EQ(g_game_update_info.NextVersion, "1.12.1295");
  EXPECT_EQ(g_game_update_info.PatchArchiveMd5, "");
  std::string version;
  ASSERT_TRUE(ReadRegistryText(g_install.GameRegistryKey, "Version", &version));
  EXPECT_EQ(version, "1.12");
  EXPECT_TRUE(window_.HasLine(
      "Can not find patch file: /vxm2_pcx1_english_from1101115_to1121295.txt", kRed));
}

TEST_F(RestoringGameInfoTest, PatchFromTheRestoredVersion) {
  InstalledFiles("1.10", "1116");
  // The information text has no line for 1.10.1116: the target 1.12.1295 stays from the first
  // look-up, and just the starting version in the names changes.
  Publish("vxm2_pcx1_english_from1101116_to1121295.txt", "abcdefabcdefabcdefabcdefabcdefab\n");
  ASSERT_TRUE(Read("1.10.1115"));
  EXPECT_EQ(g_game_update_info.CurrentVersion, "1.10.1116");
  EXPECT_EQ(g_game_update_info.PatchArchiveName, "vxm2_pcx1_english_from1101116_to1121295.zip");
  EXPECT_EQ(g_game_update_info.PatchArchiveMd5, "abcdefabcdefabcdefabcdefabcdefab");
}

TEST_F(RestoringGameInfoTest, NoPatchFromTheRestoredVersionEither) {
  InstalledFiles("1.10", "1116");
  // With the checksum text for the restored version missing as well, the read fails instead of
  // reporting that there is no patch.
  EXPECT_FALSE(Read("1.10.1115"));
  EXPECT_TRUE(window_.HasLine(
      "Can not find patch file: /vxm2_pcx1_english_from1101116_to1121295.txt", kRed));
}

TEST_F(RestoringGameInfoTest, FilesUnknownToTheTable) {
  // The table lists builds 1295 and 1116, so 1200 yields no release and the version cannot be
  // restored.
  InstalledFiles("1.11", "1200");
  EXPECT_FALSE(Read("1.10.1115"));
  EXPECT_EQ(g_game_update_info.PatchArchiveMd5, "");
}

// --- the updater information ----------------------------------------------------

constexpr char kUpdaterText[] =
    "LatestAutopatcherVersion=1.10\r\n"
    "lateststubversion = 1.03\r\n"
    "vxupdate.ne_=11111111111111111111111111111111\r\n"
    "VXM2STUB.EX_=22222222222222222222222222222222\r\n"
    "patchw32.dl_=33333333333333333333333333333333\r\n"
    "patchw32.dll=44444444444444444444444444444444\r\n"
    "latestfrenchconfigversion=1.1\r\n"
    "latestenglishconfigversion=1.2\r\n"
    "latestenglishconfigmd5=55555555555555555555555555555555\r\n";

// Shared by the HTTP and version server tests, since both ways must fill the record alike. The
// text holds near misses: "patchw32.dl_" and "patchw32.dll" differ in their last character, and
// the French configuration line comes before the English one.
void ExpectEnglishUpdaterInfo() {
  const UpdaterInfo& info = g_updater_info;
  EXPECT_EQ(info.LatestUpdaterVersion, "1.10");
  EXPECT_EQ(info.LatestStubVersion, "1.03");
  EXPECT_EQ(info.UpdaterPackageMd5, "11111111111111111111111111111111");
  EXPECT_EQ(info.StubPackageMd5, "22222222222222222222222222222222");
  EXPECT_EQ(info.PatchEnginePackageMd5, "33333333333333333333333333333333");
  EXPECT_EQ(info.PatchEngineMd5, "44444444444444444444444444444444");
  EXPECT_EQ(info.LatestConfigVersion, "1.2");
  EXPECT_EQ(info.LatestConfigMd5, "55555555555555555555555555555555");
}

TEST_F(InfoReaderTest, UpdaterInfoOverHttp) {
  Publish("vxm2_pc_autopatch.txt", kUpdaterText);
  ASSERT_TRUE(HttpGetLatestAutopatcherInfo("english"));
  ExpectEnglishUpdaterInfo();
  EXPECT_TRUE(window_.HasLine("Retrieving autopatcher version information", kWhite));

  // A language without configuration lines leaves those two empty.
  ASSERT_TRUE(HttpGetLatestAutopatcherInfo("german"));
  // The "1.2" of the English read must not linger, while values whose keys name no language are
  // filled as before.
  EXPECT_EQ(g_updater_info.LatestConfigVersion, "");
  EXPECT_EQ(g_updater_info.LatestStubVersion, "1.03");
}

TEST_F(InfoReaderTest, UpdaterInfoFromTheVersionServer) {
  AnswerVersionQueries({{"pc_autopatch", kUpdaterText}});
  ASSERT_TRUE(HttpGetLatestAutopatcherInfo("english"));
  ExpectEnglishUpdaterInfo();
  EXPECT_TRUE(Fetched().empty());
}

TEST_F(InfoReaderTest, UpdaterInfoNotObtained) {
  // Planted to show that the record is emptied even when the read fails, so an old version cannot
  // pass for a new answer.
  g_updater_info.LatestUpdaterVersion = "stale";
  EXPECT_FALSE(HttpGetLatestAutopatcherInfo("english"));
  EXPECT_EQ(g_updater_info.LatestUpdaterVersion, "");
  EXPECT_TRUE(window_.HasLine("HttpGetLatestAutopatcherInfo -> HttpGetFileContents failed."));
  EXPECT_TRUE(window_.HasLine("Can not find patch file: /vxm2_pc_autopatch.txt", kRed));
}

}  // namespace
}  // namespace vx
