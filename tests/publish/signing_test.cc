// The toolkit's signing: key pairs, signed releases, and the updater's check
// of what it downloads against them, site by site.
#include "tools/publish/signing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "metadata/update_info.h"
#include "network/signed_files.h"
#include "network/site_selection.h"
#include "records/checksum_text.h"
#include "records/signature_text.h"
#include "tests/patching/served_release.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

class SigningTest : public testing::ServedReleaseTest {};

TEST_F(SigningTest, KeygenKeepsTheSecretToItsOwnerAndOverwritesNothing) {
  std::string public_text, error;
  ASSERT_TRUE(publish::GenerateKeyPair(scratch_ + "/k", scratch_ + "/k.pub", &public_text, &error))
      << error;
  struct stat st;
  ASSERT_EQ(stat((scratch_ + "/k").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  platform::Ed25519PublicKey key;
  EXPECT_TRUE(ParsePublicKeyText(testing::ReadFile(scratch_ + "/k.pub"), &key));
  EXPECT_EQ(testing::ReadFile(scratch_ + "/k.pub"), public_text + "\n");

  const std::string secret = testing::ReadFile(scratch_ + "/k");
  EXPECT_FALSE(
      publish::GenerateKeyPair(scratch_ + "/k", scratch_ + "/other.pub", &public_text, &error));
  EXPECT_EQ(testing::ReadFile(scratch_ + "/k"), secret);
  EXPECT_FALSE(fs::exists(scratch_ + "/other.pub"));

  publish::SecretKey loaded;
  EXPECT_TRUE(publish::LoadSecretKey(scratch_ + "/k", &loaded, &error)) << error;
  fs::permissions(scratch_ + "/k", fs::perms::group_read, fs::perm_options::add);
  EXPECT_FALSE(publish::LoadSecretKey(scratch_ + "/k", &loaded, &error));
  EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
}

TEST_F(SigningTest, ReleaseSignsEveryPublishedFile) {
  MakeTree("1.10", "1115");
  MakeTree("1.13", "1409");
  Publish(SigningLine() + UpdaterSection() + GameSection({"trees/1.10.1115", "trees/1.13.1409"}));
  platform::Ed25519PublicKey key;
  ASSERT_TRUE(ParsePublicKeyText(public_key_, &key));
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(server_root_)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.' || name.ends_with(".sig")) continue;
    ++files;
    platform::Ed25519Signature signature;
    ASSERT_TRUE(ParseSignatureText(testing::ReadFile(Served(SignatureFileName(name))), &signature))
        << name;
    EXPECT_TRUE(FileSignatureHolds(Served(name), name, signature, key)) << name;
    // The signature covers the name: under another name it does not hold.
    EXPECT_FALSE(FileSignatureHolds(Served(name), name + "x", signature, key)) << name;
  }
  EXPECT_GE(files, 6u);
  EXPECT_FALSE(fs::exists(Served(".vxpublish.sig")));
}

// A site whose signature does not hold counts as a failed download there;
// the next site delivers.
TEST_F(SigningTest, BadSignatureMovesToTheNextSite) {
  MakeTree("1.10", "1115");
  Publish(SigningLine() + UpdaterSection() + GameSection({"trees/1.10.1115"}));
  TrustPublisher();
  const std::string mirror_root = scratch_ + "/mirror";
  fs::copy(server_root_, mirror_root, fs::copy_options::recursive);
  std::string sig = testing::ReadFile(Served("patchw32.dl_.sig"));
  sig[5] = sig[5] == 'a' ? 'b' : 'a';
  testing::WriteFile(Served("patchw32.dl_.sig"), sig);
  publish::PatchServer mirror;
  publish::ServeOptions options;
  options.root = mirror_root;
  options.http_port = 0;
  options.udp_port.reset();
  std::string error;
  ASSERT_TRUE(mirror.Start(options, &error)) << error;

  // The signed updater information binds the package the downloads fetch.
  ASSERT_TRUE(HttpGetLatestAutopatcherInfo("english"));
  const std::string md5 = GetDataChecksum(testing::ReadFile(Served("patchw32.dl_")));
  const std::vector<std::string> sites = {
      "http://" + host_ + "/", "http://127.0.0.1:" + std::to_string(mirror.http_port()) + "/"};
  EXPECT_FALSE(
      FtpGetPatchFile("patchw32.dl_", "temp\\patchw32.dl_", {sites[0]}, md5, FileRole::kEngine));
  EXPECT_TRUE(
      window_.HasLine("The signature of the downloaded file does not hold: patchw32.dl_", kRed));
  EXPECT_TRUE(TempFiles().empty());
  // Ping order decides which site comes first; either way the good one delivers.
  EXPECT_TRUE(FtpGetPatchFile("patchw32.dl_", "temp\\patchw32.dl_", sites, md5, FileRole::kEngine));
  EXPECT_EQ(Read("temp/patchw32.dl_"), testing::ReadFile(mirror_root + "/patchw32.dl_"));
  EXPECT_EQ(TempFiles(), std::vector<std::string>{"patchw32.dl_"});
  mirror.Stop();
}

}  // namespace
}  // namespace vx
