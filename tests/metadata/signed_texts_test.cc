// Signed information texts as the updater checks them: what a text must be
// to count, what each refusal says, the newest release kept, the bindings
// taken in, and nothing checked (and said so once) without a key.
#include "metadata/signed_texts.h"

#include <gtest/gtest.h>

#include "network/signed_files.h"
#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "records/session_flags.h"
#include "tests/support/text_signer.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

constexpr char kName[] = "vxm2_pc_autopatch.txt";
// Ends in a line break so that the cases below can append lines directly; its "1.01" is what the
// edited case changes.
constexpr char kBody[] =
    "latestautopatcherversion=1.01\nvxupdate.ne_=0123456789abcdef0123456789abcdef\n";

class SignedTextsTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    g_session.DebugMode = true;
    signer_.emplace(scratch_ + "/key");
    env_.SetEnv("VXUPDATE_PUBLISHER_KEY", signer_->public_key());
  }
  // The read's result is ignored: text starts empty, so a value that was not found fails the
  // caller's comparison.
  std::string Highest() {
    std::string text;
    ReadRegistryText(g_install.UpdaterSettingsKey, kHighestReleaseValue, &text);
    return text;
  }
  std::string Refused(const std::string& why) {
    return std::string("The update information ") + kName + " is refused: " + why + ".";
  }
  // Built in SetUp, since its key folder lies under scratch_ and its public key must be in the
  // environment before a text is checked.
  std::optional<testing::TextSigner> signer_;
};

TEST_F(SignedTextsTest, OnlyASoundCurrentTextSignedForItsNameCounts) {
  testing::TextSigner& s = *signer_;
  testing::TextSigner other(scratch_ + "/other");
  const std::string good = s.Seal(kName, kBody);
  std::string edited = good;
  // Turns "1.01" into "9.01" under the old signature, so the text stays well-formed and the
  // signature alone gives it away.
  edited[edited.find("1.01")] = '9';
  // Taken once, so that the expiry sealed into the last case and the one in its expected refusal
  // are the same moment.
  const int64_t now = platform::Sys().UnixTimeSeconds();
  // Seal supplies a release and an expiry of its own. Resign signs the body as given, so a
  // missing, doubled or malformed line is reached behind a valid signature; without that, those
  // refusals would all read "its signature does not hold".
  struct Case {
    const char* what;
    std::string text;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"sound", good, ""},
      {"with the line end a fetch adds, and CRLF", s.Seal(kName, "a=1\r\nb=2\r\n") + "\n", ""},
      {"edited", edited, Refused("its signature does not hold")},
      {"signed for another name", s.Seal("vxm2_pcx1_english.txt", kBody),
       Refused("its signature does not hold")},
      {"signed by another key", other.Seal(kName, kBody), Refused("its signature does not hold")},
      {"unsigned", kBody, Refused("it carries no signature")},
      {"empty", "", Refused("it carries no signature")},
      {"signature cut short", good.substr(0, good.size() - 10),
       Refused("its signature line is malformed")},
      {"signature of 100 KB",
       good.substr(0, good.rfind("signature=")) + "signature=" + std::string(100000, 'a') + "\n",
       Refused("its signature line is malformed")},
      {"no release", s.Resign(kName, std::string(kBody) + "expires=2100-01-01T00:00:00Z\n"),
       Refused("it carries no release number")},
      {"no expiry", s.Resign(kName, std::string(kBody) + "release=3\n"),
       Refused("it carries no expiry")},
      {"two releases",
       s.Resign(kName, std::string(kBody) + "release=3\nrelease=4\nexpires=2100-01-01T00:00:00Z\n"),
       Refused("its release number is malformed")},
      {"a binding without its size",
       s.Resign(kName, std::string(kBody) + "bind=updater vxupdate.ne_ " + std::string(32, 'a') +
                           "\nrelease=3\nexpires=2100-01-01T00:00:00Z\n"),
       Refused("it holds a malformed binding line")},
      {"expired a minute ago", s.Seal(kName, kBody, {}, 1, now - 60),
       Refused("it expired on " + ShownExpiry(now - 60))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckSignedText(kName, c.text), c.refusal);
  }
  // Refused texts leave no mark: several of them carry release 3, yet the number kept is still the
  // 1 of the accepted ones.
  EXPECT_EQ(Highest(), "1");
}

TEST_F(SignedTextsTest, TheNewestReleaseIsKeptAndAnOlderOneRefused) {
  testing::TextSigner& s = *signer_;
  EXPECT_EQ(CheckSignedText(kName, s.Seal(kName, kBody, {}, 7)), "");
  EXPECT_EQ(Highest(), "7");
  // An equal release passes; if it did not, reading the same text twice would fail.
  EXPECT_EQ(CheckSignedText(kName, s.Seal(kName, kBody, {}, 7)), "");
  EXPECT_EQ(
      CheckSignedText(kName, s.Seal(kName, kBody, {}, 6)),
      Refused("it is of release 6, older than release 7, which this updater accepted before"));
  // 12 after 7 also shows that releases compare as numbers: as texts, "12" would sort before "7"
  // and be refused.
  EXPECT_EQ(CheckSignedText(kName, s.Seal(kName, kBody, {}, 12)), "");
  EXPECT_EQ(Highest(), "12");
  // Without a key nothing is checked or kept, and the notice shows once.
  env_.UnsetEnv("VXUPDATE_PUBLISHER_KEY");
  EXPECT_EQ(CheckSignedText(kName, s.Seal(kName, kBody, {}, 2)), "");
  EXPECT_EQ(CheckSignedText(kName, "anything"), "");
  EXPECT_EQ(Highest(), "12");
  // Two unchecked texts went by, so a count is needed to tell a notice shown once from one shown
  // for each text.
  const auto texts = window_.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(),
                       "No publisher key is set, so no download's signature was checked."),
            1);
}

TEST_F(SignedTextsTest, AChecksumTextMustBindItsFileInTheRoleAsked) {
  testing::TextSigner& s = *signer_;
  const std::string name = "vxm2_pcx1_english_from1101115_to1121295.txt";
  const std::string archive = "vxm2_pcx1_english_from1101115_to1121295.zip";
  // The binding ties role, name, size and checksum together; "the archive" is 11 bytes long, which
  // is the size expected below.
  const FileBinding patch = testing::BindingOf(FileRole::kPatchArchive, archive, "the archive");
  const std::string md5 = GetDataChecksum("the archive");
  auto refused = [&](const std::string& why) {
    return "The update information " + name + " is refused: " + why + ".";
  };
  EXPECT_EQ(CheckChecksumText(name, s.Seal(name, md5, {patch}), archive, FileRole::kPatchArchive),
            "");
  const std::optional<FileBinding> bound = FindFileBinding(archive);
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->size, 11u);
  std::string expected_md5 = md5;
  uint64_t size = 0;
  EXPECT_TRUE(ExpectSignedFile(archive, FileRole::kPatchArchive, &expected_md5, &size));
  EXPECT_EQ(size, 11u);
  // The role counts as well as the name: the same archive is turned away when asked for as an
  // optional package, and a red line says so.
  EXPECT_FALSE(ExpectSignedFile(archive, FileRole::kOptionalPackage, &expected_md5, &size));
  EXPECT_TRUE(window_.HasLine("The signed update information does not name " + archive +
                                  " as an optional package; it is not downloaded.",
                              kRed));

  EXPECT_EQ(
      CheckChecksumText(name, s.Seal(name, md5, {patch}), archive, FileRole::kOptionalPackage),
      refused("it does not name " + archive + " as an optional package"));
  // A well-formed checksum of 32 digits under a valid signature is still refused when it differs
  // from the bound one.
  EXPECT_EQ(CheckChecksumText(name, s.Seal(name, std::string(32, '0'), {patch}), archive,
                              FileRole::kPatchArchive),
            refused("its checksum is not the one it binds " + archive + " to"));
  // The checksum is right but no binding came with it; the checksum line alone does not vouch for
  // the archive.
  EXPECT_EQ(CheckChecksumText(name, s.Seal(name, md5), archive, FileRole::kPatchArchive),
            refused("it does not name " + archive + " as a patch archive"));
}

TEST(SignedTextFormatTest, ExpiryTextsAreExactMoments) {
  struct Case {
    const char* text;
    bool valid;
    int64_t seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", true, 0},
      {"2027-03-21T12:00:00Z", true, 1805630400},
      {"2028-02-29T23:59:59Z", true, 1835481599},
      {"2027-02-29T00:00:00Z", false, 0},
      {"2027-03-21T24:00:00Z", false, 0},
      {"2027-03-21T12:00:00", false, 0},
      {"2027-3-21T12:00:00Z", false, 0},
      {"1969-12-31T23:59:59Z", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting at -1 makes the 1970 case prove that 0 was really written.
    int64_t seconds = -1;
    EXPECT_EQ(ParseExpiryText(c.text, &seconds), c.valid);
    if (c.valid) {
      EXPECT_EQ(seconds, c.seconds);
      // Writing the moment back must give the identical text, which holds parser and writer to one
      // spelling, with two-digit months and a closing Z.
      EXPECT_EQ(ExpiryText(seconds), c.text);
    }
  }
  EXPECT_EQ(ShownExpiry(1805630400), "2027-03-21 12:00 UTC");
}

}  // namespace
}  // namespace vx
