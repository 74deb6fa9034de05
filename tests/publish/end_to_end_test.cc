// Three game versions released, served on loopback, read back by the
// updater's readers (over the version server, and over HTTP when it is
// silent), downloaded, extracted, and applied by the engine, giving each next
// version's tree byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>

#include "metadata/update_info.h"
#include "metadata/version_lookup.h"
#include "metadata/versions.h"
#include "network/http.h"
#include "network/version_query.h"
#include "patching/extraction.h"
#include "platform/system.h"
#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "records/session_flags.h"
#include "tests/publish/publish_fixture.h"
#include "tests/support/forwarding_system.h"
#include "tests/support/net_udp_responder.h"
#include "tools/publish/server.h"
#include "vxpatch/apply.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Cuts waits of 100 ms or more to 1 ms and passes shorter ones on unchanged: Sleep(100) sleeps 1
// ms, Sleep(99) sleeps 99. A silent version server then costs the tests little time.
class QuickPolls : public testing::ForwardingSystem {
 public:
  void Sleep(uint32_t ms) override { real_.Sleep(ms >= 100 ? 1 : ms); }
};

// The tree without what the updater itself keeps in the game folder.
std::map<std::string, std::string> GameFiles(const std::string& folder) {
  // Both prefixes are matched at the start of the relative path and end in a slash, so
  // "temp/x.zip" goes while "data/temp/x" and a file named "temp.txt" stay in the comparison.
  auto files = testing::TreeContents(folder);
  std::erase_if(files, [](const auto& entry) {
    return entry.first.rfind("temp/", 0) == 0 || entry.first.rfind("logs/", 0) == 0;
  });
  return files;
}

class EndToEndTest : public testing::PublishTest {
 protected:
  void SetUp() override {
    PublishTest::SetUp();
    // The extra files make the patches do different work: data/gone.bin exists only in the oldest
    // tree and must be deleted, data/new/added.bin appears in the second, and in the third it has
    // the same 12000 bytes of length but other contents.
    trees_ = {MakeTree("1.10", "1115", {{"data/gone.bin", testing::Noise(9000, 4)}}),
              MakeTree("1.12", "1295", {{"data/new/added.bin", testing::Noise(12000, 6)}}),
              MakeTree("1.13", "1409", {{"data/new/added.bin", testing::Noise(12000, 7)}})};

    server_root_ = scratch_ + "/root";
    fs::create_directories(server_root_);
    publish::ServeOptions options;
    options.root = server_root_;
    // Port 0 lets the system pick free ports; the real numbers are known only after Start.
    options.http_port = 0;
    options.udp_port = 0;
    std::string error;
    // The server starts on a still empty root, because the release text below must name the HTTP
    // port it was given. The release then fills that root while the server runs.
    ASSERT_TRUE(server_.Start(options, &error)) << error;
    host_ = "127.0.0.1:" + std::to_string(server_.http_port());
    ASSERT_TRUE(Release("sites = [\"http://" + host_ + "/\"]\n" + UpdaterSection() +
                            GameSection({"trees/1.10.1115", "trees/1.12.1295", "trees/1.13.1409"}),
                        server_root_, &error))
        << error;

    env_.SetEnv("VXUPDATE_PATCH_HOST", host_);
    env_.SetEnv("VXUPDATE_VERSION_PORT", std::to_string(server_.udp_port()));
    fs::copy(trees_[0], root_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    g_session.DebugMode = true;
    // The update information lives in globals that outlast a test, so each test begins by clearing
    // it.
    ResetUpdateInfo();
    ResetVersionReplies();
  }
  void TearDown() override {
    // Goes before the base fixture is torn down, as it was installed on top of it.
    quick_.reset();
    server_.Stop();
    ResetUpdateInfo();
    PublishTest::TearDown();
  }

  // The version server stops answering: its port is one where nothing listens.
  void SilenceVersionServer() {
    // May be called in the middle of a test: queries made after it go to the dead port.
    env_.SetEnv("VXUPDATE_VERSION_PORT", std::to_string(testing::UnusedUdpPort()));
    quick_.emplace();
  }

  // Brings the game folder from the oldest version to the newest, one patch
  // at a time, as the game patch step does.
  void PatchToTheNewest() {
    // A failed ASSERT here leaves only this function, so the calling test still goes on to its own
    // checks.
    const std::vector<std::string> expected = {"1.10.1115", "1.12.1295", "1.13.1409"};
    // Ends by the return at the newest version; that return also keeps expected[step + 1] and
    // trees_[step + 1] in range.
    for (size_t step = 0;; ++step) {
      std::string installed;
      // Read again from the installation on each round, so the loop only gets on if the applied
      // patch really changed the version.
      ASSERT_TRUE(GetGameVersion(&installed));
      ASSERT_EQ(installed, expected[step]);
      g_game_update_info.CurrentVersion = installed;
      ASSERT_TRUE(HttpGetLatestGameInfo("english"));
      const GameUpdateInfo& info = g_game_update_info;
      // At the newest version the fields filled by the round before must have been emptied, or the
      // updater would patch again.
      if (step + 1 == expected.size()) {
        EXPECT_EQ(info.NextVersion, "");
        EXPECT_EQ(info.PatchArchiveMd5, "");
        return;
      }
      EXPECT_EQ(info.NextVersion, expected[step + 1]);
      // With three versions, step 0 gives 2 < 3, one more patch to come, and step 1 gives 3 < 3,
      // none.
      EXPECT_EQ(info.MorePatchesAfter, step + 2 < expected.size());
      ASSERT_EQ(info.Sites, (std::vector<std::string>{"http://" + host_ + "/"}));
      ASSERT_EQ(info.PatchArchiveMd5.size(), 32u);

      fs::create_directories(root_ + "/temp");
      // The updater's own functions take the path with a backslash, yet the file must land in
      // root_/temp, where ApplyPatch reads it below.
      ASSERT_EQ(HttpDownloadFile(info.Sites[0], info.PatchArchiveName,
                                 "temp\\" + info.PatchArchiveName, info.PatchArchiveMd5),
                1);
      ASSERT_EQ(UnzipArchive(GamePatchUnzipVector("temp\\" + info.PatchArchiveName)), 0);
      // Swaps the four characters of ".zip" for ".rtp": the archive holds one patch file with the
      // archive's own base name.
      const std::string rtp =
          info.PatchArchiveName.substr(0, info.PatchArchiveName.size() - 4) + ".rtp";
      ASSERT_EQ(g_ExtractedFiles, (std::vector<std::string>{rtp}));
      ASSERT_EQ(vxpatch::ApplyPatch(root_, root_ + "/temp/" + rtp, {}, {}), 0u);
      fs::remove_all(root_ + "/temp");
      // Compared inside ASSERT_TRUE, since ASSERT_EQ would print the binary contents of both trees
      // on failure.
      ASSERT_TRUE(GameFiles(root_) == testing::TreeContents(trees_[step + 1]))
          << "after the patch to " << expected[step + 1];
    }
  }

  std::vector<std::string> trees_;
  std::string server_root_, host_;
  publish::PatchServer server_;
  std::optional<QuickPolls> quick_;  // installed while the version server is silent
};

TEST_F(EndToEndTest, PatchesThroughTheVersionServer) {
  PatchToTheNewest();
  // The two window lines tell the routes apart, so one must be there and the other must not.
  EXPECT_TRUE(window_.HasLine("Using Version Info from Patch Version Server"));
  EXPECT_FALSE(window_.HasLine("No Response from Patch Version Server. Doing an HTTP get."));
}

TEST_F(EndToEndTest, PatchesOverHttpWhenTheVersionServerIsSilent) {
  SilenceVersionServer();
  PatchToTheNewest();
  EXPECT_TRUE(window_.HasLine("No Response from Patch Version Server. Doing an HTTP get."));
  EXPECT_FALSE(window_.HasLine("Using Version Info from Patch Version Server"));
}

TEST_F(EndToEndTest, UpdaterInformationAndVersionLookup) {
  // The second pass repeats the same checks after the version server has gone silent, so both
  // routes must give the same answers.
  for (bool silent : {false, true}) {
    if (silent) SilenceVersionServer();
    ASSERT_TRUE(HttpGetLatestAutopatcherInfo("english"));
    const UpdaterInfo& info = g_updater_info;
    EXPECT_EQ(info.LatestUpdaterVersion, "1.01");
    EXPECT_EQ(info.LatestStubVersion, "1.03");
    EXPECT_EQ(info.LatestConfigVersion, "1.2");
    // The package's checksum is that of the file the server hands out.
    ASSERT_EQ(HttpDownloadFile("http://" + host_ + "/", "vxupdate.ne_", "vxupdate.ne_",
                               info.UpdaterPackageMd5),
              1)
        << ::testing::PrintToString(window_.texts());

    // Language number 0 is what the status line below shows as "English".
    ASSERT_TRUE(WriteRegistryNumber(g_install.GameRegistryKey, "Language", 0));
    ASSERT_TRUE(RestoreGameVersionInfo());
    std::string version;
    // No patch is applied in this test, so the folder still holds 1.10.1115; the registry gets the
    // release alone, the status line release and build.
    ASSERT_TRUE(ReadRegistryText(g_install.GameRegistryKey, "Version", &version));
    EXPECT_EQ(version, "1.10");
    EXPECT_EQ(window_.status_line, "Your game version is: 1.10.1115 English");
  }
}

}  // namespace
}  // namespace vx
