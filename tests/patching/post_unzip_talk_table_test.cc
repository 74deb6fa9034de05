// The talk table of a server installation: from a local patch file, or from
// the patch host (a cpp-httplib server on 127.0.0.1) with its checksum.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "patching/checksums.h"
#include "patching/post_unzip.h"
#include "tests/patching/extraction_archives.h"
#include "tests/support/net_http_server.h"

namespace vx {
namespace {

using testing::Deflatable;

class TalkTableTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    folder_ = root_ + "\\";
    // The served files lie outside the game folder, so an archive found there later can only have
    // been downloaded.
    served_ = scratch_ + "/served";
    std::filesystem::create_directories(served_);
  }
  void TearDown() override {
    // The test's server is gone by now, and a later test must not be sent to its address.
    env_.UnsetEnv("VXUPDATE_PATCH_HOST");
    UpdaterTest::TearDown();
  }
  // The archive with a new talk table, and the checksum text beside it.
  void Publish(const std::string& checksum_override = "") {
    const std::string archive = served_ + "/english_dialog.zip";
    // The table lies in a subfolder of the archive, yet the tests look for it directly in the game
    // folder, so extraction has to drop the folder part.
    testing::MakeZip(scratch_, archive, {{"lang/dialog.tlk", Deflatable("TLK V3.0 new")}});
    std::string digest;
    ASSERT_EQ(GetFileChecksum(archive, &digest), 1);
    // The checksum ends in a line break, which the reader must not compare as part of the digest.
    std::ofstream(served_ + "/english_dialog.md5")
        << (checksum_override.empty() ? digest : checksum_override) << "\r\n";
  }
  std::string folder_, served_;
};

TEST_F(TalkTableTest, LocalPatchFileExtractsTheArchiveInTheGameFolder) {
  testing::MakeZip(scratch_, root_ + "/english_dialog.zip",
                   {{"dialog.tlk", Deflatable("TLK V3.0 local")}});

  // The last argument selects the local archive, so no server is needed here.
  UpdateTalkTable("English", folder_, true);

  EXPECT_EQ(Read("dialog.tlk"), Deflatable("TLK V3.0 local"));
  EXPECT_TRUE(window_.HasLine("Extracting files from: english_dialog.zip", kWhite));
}

TEST_F(TalkTableTest, WithAPublisherKeyAnUnsignedArchiveIsDeletedAndNotExtracted) {
  Publish();
  testing::TestHttpServer server(served_);
  env_.SetEnv("VXUPDATE_PATCH_HOST", server.host());
  // Publish writes a matching checksum but no signature. The checksum alone would let the archive
  // through, as the next test shows, so the refusal comes from the key being set.
  env_.SetEnv("VXUPDATE_PUBLISHER_KEY", std::string(64, 'a'));
  Put("dialog.tlk", "TLK V3.0 old");

  UpdateTalkTable("English", folder_, false);

  EXPECT_EQ(Read("dialog.tlk"), "TLK V3.0 old");
  EXPECT_FALSE(Exists("english_dialog.zip"));
  EXPECT_FALSE(window_.HasLine("Extracting files from: english_dialog.zip", kWhite));
}

TEST_F(TalkTableTest, DownloadedArchiveIsVerifiedAndExtracted) {
  Publish();
  testing::TestHttpServer server(served_);
  env_.SetEnv("VXUPDATE_PATCH_HOST", server.host());

  UpdateTalkTable("English", folder_, false);

  EXPECT_EQ(Read("dialog.tlk"), Deflatable("TLK V3.0 new"));
  // The two elements below are read by index, so the test must end here if there are fewer. The
  // checksum is asked for first, before the larger archive.
  ASSERT_GE(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].path, "/english_dialog.md5");
  EXPECT_EQ(server.requests()[1].path, "/english_dialog.zip");
}

TEST_F(TalkTableTest, ArchiveWithTheWrongChecksumIsNotExtracted) {
  // The text has the form of a checksum but belongs to other contents, so the download succeeds
  // and the comparison fails. The archive is then removed and the old table stays.
  Publish("0123456789abcdef0123456789abcdef");
  testing::TestHttpServer server(served_);
  env_.SetEnv("VXUPDATE_PATCH_HOST", server.host());
  Put("dialog.tlk", "old");

  UpdateTalkTable("English", folder_, false);

  EXPECT_EQ(Read("dialog.tlk"), "old");
  EXPECT_FALSE(Exists("english_dialog.zip"));
  EXPECT_FALSE(window_.HasLine("Extracting files from: english_dialog.zip"));
}

TEST_F(TalkTableTest, MissingChecksumFileStopsBeforeTheDownload) {
  // Nothing was published, so the request for the checksum fails.
  testing::TestHttpServer server(served_);
  env_.SetEnv("VXUPDATE_PATCH_HOST", server.host());

  UpdateTalkTable("English", folder_, false);

  // Exactly one request: without a checksum to compare with, the archive is not asked for.
  ASSERT_EQ(server.requests().size(), 1u);
  bool red = false;
  // Any red line will do; the wording of the error is left open.
  for (const auto& line : window_.lines()) red = red || line.colour == kRed;
  EXPECT_TRUE(red);
  EXPECT_FALSE(Exists("english_dialog.zip"));
}

}  // namespace
}  // namespace vx
