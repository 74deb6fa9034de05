// The toolkit's signing: key pairs, signed releases, and the updater's check
// of what it downloads against them, site by site.
#include "tools/publish/signing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "content/optional_content_list.h"
#include "metadata/info_text.h"
#include "metadata/published_files.h"
#include "metadata/signed_texts.h"
#include "metadata/update_info.h"
#include "network/signed_files.h"
#include "network/site_selection.h"
#include "records/checksum_text.h"
#include "records/signature_text.h"
#include "records/signed_text.h"
#include "tests/patching/served_release.h"
#include "tools/publish/server.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Makes key pairs, publishes small signed releases into scratch folders and checks them from both
// ends: the files the publisher wrote, and what the updater and the version server make of them. A
// test lays out its game trees first, publishes a description that names them, and then reads the
// served root, so the order of those calls matters. The later tests share one larger release body,
// built once signed and once unsigned for comparison, or built repeatedly at a fixed time to
// compare bytes and release numbers.
class SigningTest : public testing::ServedReleaseTest {};

TEST_F(SigningTest, KeygenKeepsTheSecretToItsOwnerAndOverwritesNothing) {
  std::string public_text, error;
  ASSERT_TRUE(publish::GenerateKeyPair(scratch_ + "/k", scratch_ + "/k.pub", &public_text, &error))
      << error;
  struct stat st;
  ASSERT_EQ(stat((scratch_ + "/k").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode, leaving the permissions: read and write for the
  // owner, nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  platform::Ed25519PublicKey key;
  EXPECT_TRUE(ParsePublicKeyText(testing::ReadFile(scratch_ + "/k.pub"), &key));
  EXPECT_EQ(testing::ReadFile(scratch_ + "/k.pub"), public_text + "\n");

  // The secret's bytes are kept so that the refused second call can be shown to have left them
  // alone.
  const std::string secret = testing::ReadFile(scratch_ + "/k");
  // The secret's path is taken while the public one is free. The call has to fail before it writes
  // either half, or a public key without its secret would be left behind.
  EXPECT_FALSE(
      publish::GenerateKeyPair(scratch_ + "/k", scratch_ + "/other.pub", &public_text, &error));
  EXPECT_EQ(testing::ReadFile(scratch_ + "/k"), secret);
  EXPECT_FALSE(fs::exists(scratch_ + "/other.pub"));

  publish::SecretKey loaded;
  EXPECT_TRUE(publish::LoadSecretKey(scratch_ + "/k", &loaded, &error)) << error;
  // Group read turns 0600 into 0640. That one extra bit is enough for the key to be refused, and
  // the message has to tell the user which command puts it right.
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
  // The iterator does not descend into folders, so this covers the files at the top of the served
  // root.
  for (const auto& entry : fs::directory_iterator(server_root_)) {
    const std::string name = entry.path().filename().string();
    // Signatures are not signed themselves, and dot files are the publisher's own records rather
    // than something it serves.
    if (name[0] == '.' || name.ends_with(".sig")) continue;
    ++files;
    platform::Ed25519Signature signature;
    // An assertion, because the two checks below would otherwise run on a signature that was never
    // filled in.
    ASSERT_TRUE(ParseSignatureText(testing::ReadFile(Served(SignatureFileName(name))), &signature))
        << name;
    EXPECT_TRUE(FileSignatureHolds(Served(name), name, signature, key)) << name;
    // The signature covers the name: under another name it does not hold.
    EXPECT_FALSE(FileSignatureHolds(Served(name), name + "x", signature, key)) << name;
  }
  // Without a lower bound the test would also pass on a root where the loop found nothing to
  // check.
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
  // The copy is taken before the signature is damaged, so the mirror keeps a good one beside the
  // same package.
  fs::copy(server_root_, mirror_root, fs::copy_options::recursive);
  std::string sig = testing::ReadFile(Served("patchw32.dl_.sig"));
  // Changes one character whatever it was: an 'a' becomes 'b', anything else becomes 'a'. The
  // length and the rest of the text stay as they were.
  sig[5] = sig[5] == 'a' ? 'b' : 'a';
  testing::WriteFile(Served("patchw32.dl_.sig"), sig);
  publish::PatchServer mirror;
  publish::ServeOptions options;
  options.root = mirror_root;
  // Port 0 lets the system pick a free port; the address list below asks the running server which
  // one it got. The version server's UDP port is left out.
  options.http_port = 0;
  options.udp_port.reset();
  std::string error;
  ASSERT_TRUE(mirror.Start(options, &error)) << error;

  // The signed updater information binds the package the downloads fetch.
  ASSERT_TRUE(HttpGetLatestAutopatcherInfo("english"));
  // The checksum is taken from the intact package, so it matches on both sites and the damaged
  // signature is the one thing that can fail the download.
  const std::string md5 = GetDataChecksum(testing::ReadFile(Served("patchw32.dl_")));
  const std::vector<std::string> sites = {
      "http://" + host_ + "/", "http://127.0.0.1:" + std::to_string(mirror.http_port()) + "/"};
  // With the damaged site alone there is nowhere to move on to, so the whole download fails.
  EXPECT_FALSE(
      FtpGetPatchFile("patchw32.dl_", "temp\\patchw32.dl_", {sites[0]}, md5, FileRole::kEngine));
  EXPECT_TRUE(
      window_.HasLine("The signature of the downloaded file does not hold: patchw32.dl_", kRed));
  // A rejected download must not stay in the temp folder, where a later step could take it for a
  // good one.
  EXPECT_TRUE(TempFiles().empty());
  // Ping order decides which site comes first; either way the good one delivers.
  EXPECT_TRUE(FtpGetPatchFile("patchw32.dl_", "temp\\patchw32.dl_", sites, md5, FileRole::kEngine));
  EXPECT_EQ(Read("temp/patchw32.dl_"), testing::ReadFile(mirror_root + "/patchw32.dl_"));
  EXPECT_EQ(TempFiles(), std::vector<std::string>{"patchw32.dl_"});
  mirror.Stop();
}

// Adds the sources for a fuller release: two game trees, a talk table and a package whose key file
// exists in its folder. SetUp only writes these sources; a test publishes them itself, because the
// tests differ in signing, release number and target folder. The helpers that read served files
// therefore work only after Publish.
class SignedReleaseTest : public SigningTest {
 protected:
  void SetUp() override {
    SigningTest::SetUp();
    MakeTree("1.10", "1115");
    MakeTree("1.12", "1295");
    testing::WriteFile(pub_ + "/packs/tharn/modules/tharn.mod", "the module");
    testing::WriteFile(pub_ + "/talk/dialog.tlk", "TLK V3.0 english");
  }
  // Everything a release can publish: the updater's files, a game patch,
  // the lookup table, a talk table and a package.
  std::string Body(const std::string& top = "") {
    // `top` has to come first: in TOML a key written after a table header belongs to that table,
    // so release or valid_days further down would no longer be a top-level field.
    return top + UpdaterSection() + GameSection({"trees/1.10.1115", "trees/1.12.1295"}) +
           "[[talk_table]]\nlanguage = \"english\"\nsource = \"talk\"\n"
           "[[optional_content]]\nedition = \"pcx1\"\nlanguage = \"english\"\n"
           "[[optional_content.package]]\nname = \"Tharn\"\nkey_file = \"tharn.mod\"\n"
           "source = \"packs/tharn\"\nurl = \"http://127.0.0.1:9/tharn\"\n";
  }
  // The expected binding is computed from the served bytes themselves, independently of what the
  // signed text claims about them.
  FileBinding Bound(FileRole role, const std::string& name) {
    return testing::BindingOf(role, name, testing::ReadFile(Served(name)));
  }
  SignedTextTrailer Trailer(const std::string& name) {
    std::string_view covered;
    SignedTextTrailer trailer;
    std::string problem;
    const std::string text = testing::ReadFile(Served(name));
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. When reading fails, the caller compares against whatever the trailer then holds and
    // the test is already marked as failed.
    EXPECT_TRUE(ReadSignedText(text, &covered, &trailer, &problem)) << name << ": " << problem;
    return trailer;
  }
};

// Every information text of a signed release is signed for its own name with
// the release's number and expiry, and binds the files it leads to; the
// updater's readers without a key read the same values from it as from an
// unsigned release, and the version server hands it over as it stands.
TEST_F(SignedReleaseTest, EveryTextIsSealedAndBindsItsFiles) {
  const std::string unsigned_root = scratch_ + "/unsigned";
  std::string error;
  // The unsigned twin names the same site and has the same body, so any difference found later
  // comes from signing.
  ASSERT_TRUE(Release("sites = [\"http://" + host_ + "/\"]\n" + Body(), unsigned_root, &error))
      << error;
  Publish(SigningLine() + Body("release = 42\nvalid_days = 10\n"));
  TrustPublisher();
  const int64_t now = platform::Sys().UnixTimeSeconds();
  // The digits are the two versions without their dots: 1.10.1115 gives 1101115 and 1.12.1295
  // gives 1121295.
  const std::string archive = "vxm2_pcx1_english_from1101115_to1121295.zip";
  const std::string config = "vxm2_pc_english_config12.txt";
  struct Case {
    std::string name;
    std::vector<FileBinding> bindings;
  } cases[] = {
      {"vxm2_pc_autopatch.txt",
       {Bound(FileRole::kUpdater, "vxupdate.ne_"), Bound(FileRole::kStub, "vxm2stub.ex_"),
        Bound(FileRole::kEngine, "patchw32.dl_"),
        testing::BindingOf(FileRole::kEngine, "patchw32.dll",
                           testing::ReadFile(pub_ + "/bin/Patchw32.dll")),
        Bound(FileRole::kConfiguration, config)}},
      {"vxm2_pcx1_english.txt", {}},
      {"vxm2_pc_version_look_up.txt", {}},
      {"vxm2_pcx1_english_optional_content.txt", {}},
      {"vxm2_pcx1_english_from1101115_to1121295.txt", {Bound(FileRole::kPatchArchive, archive)}},
      {"tharn.txt", {Bound(FileRole::kOptionalPackage, "tharn.zip")}},
      {"english_dialog.md5", {Bound(FileRole::kTalkTable, "english_dialog.zip")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = testing::ReadFile(Served(c.name));
    EXPECT_EQ(CheckSignedText(c.name, text), "");
    const SignedTextTrailer trailer = Trailer(c.name);
    EXPECT_EQ(trailer.release, 42u);
    // Ten days are 864000 seconds. The ten minutes of slack cover the time between publishing and
    // reading the clock here.
    EXPECT_NEAR(static_cast<double>(trailer.expires), static_cast<double>(now + 10 * 86400), 600);
    EXPECT_TRUE(trailer.bindings == c.bindings);

    // What a reader without signatures takes from it is what it took before.
    const std::string before = LowerInfoText(testing::ReadFile(unsigned_root + "/" + c.name));
    const std::string after = LowerInfoText(text);
    // An MD5 in hex is 32 characters, so whatever follows the checksum in the signed text is left
    // out of the comparison.
    EXPECT_EQ(ChecksumTextValue(after).substr(0, 32), ChecksumTextValue(before).substr(0, 32));
    // The same keys are asked of each text, including those that lack them: a key missing from the
    // unsigned text must not turn up in the signed one either.
    for (const char* key :
         {"latestautopatcherversion", "lateststubversion", "vxupdate.ne_", "vxm2stub.ex_",
          "patchw32.dl_", "patchw32.dll", "latestenglishconfigversion", "latestenglishconfigmd5",
          "version1.10.1115", "version1.12.1295", "1115 1.1.1115.0"}) {
      EXPECT_EQ(ReadInfoValue(after, key), ReadInfoValue(before, key)) << key;
    }
    std::vector<std::string> sites_before, sites_after;
    ReadInfoValues(before, "site", &sites_before);
    ReadInfoValues(after, "site", &sites_after);
    EXPECT_EQ(sites_after, sites_before);
    EXPECT_EQ(ParseOptionalContentList(after, "[Key Files]", "file").size(),
              ParseOptionalContentList(before, "[Key Files]", "file").size());
  }

  std::string why;
  const std::string request = std::string("BPUS") + kUpdaterInfoKey;
  // The reply is its four-letter tag followed by the file unchanged, trailer included, so a client
  // can check the signature on what it received.
  EXPECT_EQ(publish::AnswerVersionRequest(server_root_, request, request.size(), &why),
            "BPSU" + testing::ReadFile(Served("vxm2_pc_autopatch.txt")));
}

TEST_F(SignedReleaseTest, TheSameTimeGivesTheSameBytesAndALowerReleaseIsRefused) {
  std::string error;
  publish::ReleaseDescription description;
  SigningLine();
  ASSERT_TRUE(Load("sites = [\"http://x/\"]\nsigning_key = \"signing.key\"\n" + Body(),
                   &description, &error))
      << error;
  publish::ReleaseOptions options;
  options.threads = 2;
  // No release number is given, so this time becomes the number. It is noon UTC on 21 March 2027,
  // and the expected expiry of 19 June is 90 days later, the validity used when valid_days is
  // absent.
  options.now = 1805630400;
  for (const char* root : {"/a", "/b"}) {
    ASSERT_TRUE(publish::BuildRelease(description, scratch_ + root, options, &error)) << error;
  }
  EXPECT_TRUE(testing::TreeContents(scratch_ + "/a") == testing::TreeContents(scratch_ + "/b"));
  EXPECT_NE(testing::ReadFile(scratch_ + "/a/vxm2_pc_autopatch.txt")
                .find("release=1805630400\nexpires=2027-06-19T12:00:00Z\n"),
            std::string::npos);

  // Players who have a release refuse every text of an older one.
  description.release = 1805630399;
  // One below the number that folder /a holds is already too old.
  EXPECT_FALSE(publish::BuildRelease(description, scratch_ + "/a", options, &error));
  EXPECT_NE(error.find("release 1805630399 is older than release 1805630400 that the root holds"),
            std::string::npos)
      << error;
  // An equal number is accepted, so the same release can be built again into its own root.
  description.release = 1805630400;
  EXPECT_TRUE(publish::BuildRelease(description, scratch_ + "/a", options, &error)) << error;
}

TEST_F(SignedReleaseTest, TheReleaseFieldsBelongToASignedRelease) {
  struct Case {
    std::string top;
    std::string problem;
  } cases[] = {
      {"release = 3\n",
       "release.toml:2: release: only a signed release carries it (set signing_key)"},
      {"valid_days = 3\n",
       "release.toml:2: valid_days: only a signed release carries it (set signing_key)"},
      {"signing_key = \"signing.key\"\nrelease = 0\n",
       "release.toml:3: release: must be from 1 to 999999999999999999"},
      {"signing_key = \"signing.key\"\nvalid_days = 3651\n",
       "release.toml:3: valid_days: must be from 1 to 3650"},
  };
  SigningLine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    publish::ReleaseDescription description;
    std::string error;
    EXPECT_FALSE(Load("sites = [\"http://x/\"]\n" + c.top + Body(), &description, &error));
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace vx
