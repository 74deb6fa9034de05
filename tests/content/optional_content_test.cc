/*
 * Runs the optional content step against a local HTTP server and checks what it shows, stores and
 * installs. Package and Catalogue publish the archive, its checksum text and the catalogue;
 * CheckOptionalContent reads them back, and the scripted window answers its offers. Package comes
 * before Catalogue because the catalogue carries the MD5 that Package returns, and signer_ must be
 * set before both when the texts are to be signed. The results are read from the window's lines,
 * the registry, the server's request list and the game folder. The last two tests need no server:
 * they check the file name rules and which addresses reach the shell.
 */
#include "content/optional_content.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "records/checksum_text.h"
#include "records/installation_context.h"
#include "records/session_flags.h"
#include "tests/support/net_fakes.h"
#include "tests/support/net_http_server.h"
#include "tests/support/net_udp_responder.h"
#include "tests/support/recording_shell.h"
#include "tests/support/text_signer.h"
#include "tests/support/updater_test.h"
#include "tools/publish/signing.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using platform::Hive;
using platform::Reg;

// A window whose offers are answered from a queue (afterwards: declined).
class OfferWindow : public testing::RecordingWindow {
 public:
  // Taken from the front, one for each offer. A test that expects the step to stop early queues
  // more answers than it needs, so that a further offer would be accepted and noticed.
  std::deque<ContentOfferAnswer> answers;
  std::vector<ContentOffer> offers;
  ContentOfferAnswer OfferOptionalContent(const ContentOffer& offer) override {
    // Recorded before the queue is looked at, so that offers.size() also counts offers that had no
    // answer waiting.
    offers.push_back(offer);
    if (answers.empty()) return {};
    ContentOfferAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// The first number is the button, 1 to get the package and 2 to decline it; the second is 1 when
// the box that silences the offer is ticked.
constexpr ContentOfferAnswer kGet{1, 0};
constexpr ContentOfferAnswer kGetAndSilence{1, 1};
constexpr ContentOfferAnswer kDeclineAndSilence{2, 1};

// Gives each test a game folder with a registry entry, an empty server root and a server address
// in the environment.
class OptionalContentTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    MakeGameFolder();
    fs::create_directories(root_ + "/temp");
    // The step extracts into the folder named here; a test below deletes the value to show that.
    Reg().WriteText(Hive::kLocalMachine, kGameKey, "Location", root_);
    server_root_ = scratch_ + "/server";
    fs::create_directories(server_root_);
    server_ = std::make_unique<testing::TestHttpServer>(server_root_);
    env_.SetEnv("VXUPDATE_PATCH_HOST", server_->host());
    // Nothing answers on this port, so the catalogue has to come from the HTTP server. The test of
    // the version server puts a live port here.
    env_.SetEnv("VXUPDATE_VERSION_PORT", std::to_string(testing::UnusedUdpPort()));
    g_session.DebugMode = true;
  }

  // Publishes a package whose archive holds `files`; returns the key file's MD5.
  std::string Package(const std::string& key_file, const std::map<std::string, std::string>& files,
                      const std::string& archive_md5 = "") {
    // Drops the last four characters, so "tharn.mod" gives "tharn" and the server gets tharn.zip
    // and tharn.txt. Key files passed here need a three-letter extension.
    const std::string base = key_file.substr(0, key_file.size() - 4);
    const std::string source = scratch_ + "/source-" + base;
    // A second call for the same key file must not pack files left over from the first.
    fs::remove_all(source);
    for (const auto& [name, contents] : files) {
      fs::create_directories(fs::path(source + "/" + name).parent_path());
      // The temporary stream closes at the end of this statement, so the contents are on disk
      // before zip reads them.
      std::ofstream(source + "/" + name, std::ios::binary) << contents;
    }
    // Zipping "." from inside the source folder keeps the entry names relative, such as
    // modules/tharn.mod, which is where they land under the game folder. When the archive already
    // exists, zip replaces the entry of the same path, so a second call serves the new contents.
    EXPECT_EQ(
        testing::Shell("cd '" + source + "' && zip -qr '" + server_root_ + "/" + base + ".zip' ."),
        0);
    std::string zip;
    platform::ReadWholeFile(server_root_ + "/" + base + ".zip", &zip);
    // A caller's archive_md5 takes the place of the real checksum, to publish an archive that does
    // not match its text.
    const std::string md5 = archive_md5.empty() ? GetDataChecksum(zip) : archive_md5;
    // The sealed text also binds the archive's role, name and bytes; the plain one is the checksum
    // and a line end.
    Serve(base + ".txt",
          signer_
              ? signer_->Seal(base + ".txt", md5,
                              {testing::BindingOf(FileRole::kOptionalPackage, base + ".zip", zip)})
              : md5 + "\r\n");
    // This is the MD5 of the unpacked file, not of the archive, since the catalogue describes the
    // key file itself. The map is sorted by name, so the key file has to be its first entry; the
    // callers here pass just one file.
    return GetDataChecksum(files.begin()->second);
  }
  void Serve(const std::string& name, const std::string& contents) {
    std::ofstream(server_root_ + "/" + name, std::ios::binary | std::ios::trunc) << contents;
  }
  // The catalogue of this installation (pc, English) over entries {key file, md5, name}.
  void Catalogue(const std::vector<std::array<std::string, 3>>& entries) {
    // The catalogue is stored by column: one section for each property, with an entry's values
    // tied together by the same fileN key in all six.
    std::string sections[6] = {"[Key Files]\n", "[MD5]\n",  "[Package Name]\n",
                               "[URL]\n",       "[Size]\n", "[Time]\n"};
    for (size_t i = 0; i < entries.size(); ++i) {
      // Keys count from 1: entry 0 {"tharn.mod", md5, ...} becomes "file1=tharn.mod" under [Key
      // Files] and "file1=" with the MD5 under [MD5].
      const std::string key = "file" + std::to_string(i + 1) + "=";
      const std::string values[6] = {entries[i][0],          entries[i][1], entries[i][2],
                                     "http://example.org/p", "2 KB",        "1 second"};
      for (int s = 0; s < 6; ++s) sections[s] += key + values[s] + "\n";
    }
    std::string text;
    for (const auto& section : sections) text += section;
    const std::string name = "vxm2_pc_english_optional_content.txt";
    Serve(name, signer_ ? signer_->Seal(name, text) : text);
  }
  // The MD5 for which the user silenced this key file, stored under the key file's own name.
  std::string NeverNotify(const std::string& key_file) {
    std::string value;
    Reg().ReadText(Hive::kLocalMachine, NeverNotifyKey(), key_file, 259, &value);
    return value;
  }
  // Compares the whole path, leading slash included, and adds 1 for each match.
  size_t Requests(const std::string& path) {
    size_t n = 0;
    for (const auto& request : server_->requests()) n += request.path == path;
    return n;
  }

  std::string server_root_;
  std::unique_ptr<testing::TestHttpServer> server_;
  testing::TextSigner* signer_ = nullptr;  // signs the texts served, when set
  // Adds up the time asked for instead of spending it, so polls and retries can be checked without
  // waiting.
  testing::CountingSleepSystem sleeps_;
  OfferWindow window_;
  testing::RecordingShell shell_;
};

// Three catalogue states in one test: silenced, unchanged, then a new MD5. What each run leaves in
// the registry and the game folder is the start of the next.
TEST_F(OptionalContentTest, DeclinedForGoodUntilTheCatalogueNamesANewVersion) {
  const std::string md5 = Package("tharn.mod", {{"modules/tharn.mod", "the ruins, first cut"}});
  Catalogue({{"tharn.mod", md5, "The Ruins of Tharn"}});

  window_.answers = {kDeclineAndSilence};
  EXPECT_TRUE(CheckOptionalContent("English"));
  ASSERT_EQ(window_.offers.size(), 1u);
  // Refers into the vector, so it must not be used after a later run pushes another offer.
  const ContentOffer& offer = window_.offers[0];
  EXPECT_EQ(offer.title, "VXUpdate");
  EXPECT_EQ(offer.message, "The new package \"The Ruins of Tharn\" is now available for download.");
  EXPECT_EQ(offer.size_line, "File Size: 2 KB");
  EXPECT_EQ(offer.time_line, "Estimated time to download at 56K: 1 second");
  EXPECT_EQ(offer.url, "http://example.org/p");
  EXPECT_EQ(offer.accept_text, "Get It Now");
  EXPECT_TRUE(window_.HasLine("The Ruins of Tharn", kWhite));
  EXPECT_TRUE(window_.HasLine("http://example.org/p", kWhite));
  // The stored value is the MD5 rather than a plain flag, which is what lets a new version be
  // offered again.
  EXPECT_EQ(NeverNotify("tharn.mod"), md5);
  EXPECT_FALSE(Exists("modules/tharn.mod"));
  // Has to be checked before the second run, which does write this line.
  EXPECT_FALSE(window_.HasLine("There is no new content available for download."));

  // Not offered again while the MD5 stays the same.
  EXPECT_TRUE(CheckOptionalContent("English"));
  EXPECT_EQ(window_.offers.size(), 1u);
  EXPECT_TRUE(window_.HasLine("There is no new content available for download.", kWhite));

  // A new version is offered again, and accepting installs it.
  const std::string md5_two =
      Package("tharn.mod", {{"modules/tharn.mod", "the ruins, second cut"}});
  // Same key file, but the MD5 now differs from the one stored in the registry, so the silence no
  // longer applies.
  Catalogue({{"tharn.mod", md5_two, "The Ruins of Tharn"}});
  window_.answers = {kGet};
  EXPECT_TRUE(CheckOptionalContent("English"));
  EXPECT_EQ(window_.offers.size(), 2u);
  EXPECT_EQ(Read("modules/tharn.mod"), "the ruins, second cut");
  EXPECT_TRUE(
      window_.HasLine("The new package \"The Ruins of Tharn\" has been installed.", kGreen));
  EXPECT_TRUE(window_.HasLine("Extracting files from: tharn.zip", kWhite));
  EXPECT_TRUE(Exists("temp/tharn.zip"));  // the archive stays in temp

  // Installed now: nothing to offer.
  EXPECT_TRUE(CheckOptionalContent("English"));
  EXPECT_EQ(window_.offers.size(), 2u);
}

TEST_F(OptionalContentTest, TickingTheBoxAndAcceptingInstallsAndSilences) {
  const std::string md5 = Package("music.bmu", {{"music/music.bmu", "a tune"}});
  Catalogue({{"music.bmu", md5, "Music"}});
  // The two halves of the answer act independently: {1, 1} installs the file and still records its
  // MD5.
  window_.answers = {kGetAndSilence};
  EXPECT_TRUE(CheckOptionalContent("English"));
  EXPECT_EQ(Read("music/music.bmu"), "a tune");
  EXPECT_EQ(NeverNotify("music.bmu"), md5);
}

TEST_F(OptionalContentTest, ADocumentIsOpenedFromTheGameFolderWithOneRetry) {
  const std::string md5 = Package("Readme.TXT", {{"docs/Readme.TXT", "read me"}});
  Catalogue({{"Readme.TXT", md5, "Notes"}});
  // Both the first opening and the retry fail; the step still returns true, and there is no third
  // attempt.
  shell_.results = {false, false};
  window_.answers = {kGet};
  EXPECT_TRUE(CheckOptionalContent("English"));
  ASSERT_EQ(shell_.opened.size(), 2u);
  EXPECT_EQ(shell_.opened[0], root_ + "/docs/Readme.TXT");
  EXPECT_EQ(shell_.opened[1], shell_.opened[0]);
  EXPECT_EQ(sleeps_.slept_ms.load() % 100, 0u);  // polls of 100 ms ...
  EXPECT_GE(sleeps_.slept_ms.load(), 500u);      // ... and the retry's 500 ms
  EXPECT_FALSE(window_.HasLine("The new package \"Notes\" has been installed."));
}

TEST_F(OptionalContentTest, KeyFilesThatAreNotPlainNamesAreSkipped) {
  const std::string md5 = Package("good.hak", {{"hak/good.hak", "good"}});
  // The refused names cover a parent folder, a backslash, a drive prefix and an absolute path. The
  // plain name comes last to show that the step goes on after them.
  Catalogue({{"../evil.mod", md5, "Evil"},
             {"sub\\evil.hak", md5, "Evil"},
             {"C:evil.mod", md5, "Evil"},
             {"/tmp/evil.mod", md5, "Evil"},
             {"good.hak", md5, "Good"}});
  // One answer is enough, because skipped entries are never offered.
  window_.answers = {kGet};
  EXPECT_TRUE(CheckOptionalContent("English"));
  ASSERT_EQ(window_.offers.size(), 1u);
  EXPECT_EQ(window_.offers[0].message, "The new package \"Good\" is now available for download.");
  for (const char* name : {"../evil.mod", "sub\\evil.hak", "C:evil.mod", "/tmp/evil.mod"}) {
    EXPECT_TRUE(window_.HasLine(
        std::string("The optional content key file is not a plain file name: ") + name, kRed));
  }
  // The counts are unsigned, so the sum is 0 only when neither file was asked for.
  EXPECT_EQ(Requests("/../evil.zip") + Requests("/../evil.txt"), 0u);
  EXPECT_EQ(Read("hak/good.hak"), "good");
}

TEST_F(OptionalContentTest, AnArchiveThatFailsItsChecksumIsNotInstalled) {
  // The checksum file's text ends in a line end: it is still a checksum, and checked.
  const std::string md5 =
      Package("bad.mod", {{"modules/bad.mod", "bad"}}, "00000000000000000000000000000000");
  const std::string md5_ok = Package("ok.mod", {{"modules/ok.mod", "ok"}});
  Catalogue({{"bad.mod", md5, "Bad"}, {"ok.mod", md5_ok, "Ok"}});
  window_.answers = {kGet, kGet};
  // A failed check gives up one package but not the step: the next entry is still offered and
  // installed. A failed fetch, tested below, ends it.
  EXPECT_TRUE(CheckOptionalContent("English"));
  EXPECT_FALSE(Exists("modules/bad.mod"));
  // The rejected archive is removed from temp, while one that was installed stays there.
  EXPECT_FALSE(Exists("temp/bad.zip"));
  EXPECT_FALSE(window_.HasLine("The new package \"Bad\" has been installed."));
  EXPECT_TRUE(window_.HasLine("The new package \"Ok\" has been installed.", kGreen));
}

TEST_F(OptionalContentTest, AnArchiveThatCannotBeExtractedIsNotReportedInstalled) {
  Serve("broken.zip", "PK not a zip at all");
  // The checksum matches the served bytes, so the archive passes that check and the failure comes
  // from reading it as a zip.
  Serve("broken.txt", GetDataChecksum("PK not a zip at all"));
  // No such key file is installed, so the MD5 of any text makes the entry count as new.
  Catalogue({{"broken.mod", GetDataChecksum("x"), "Broken"}});
  window_.answers = {kGet};
  EXPECT_TRUE(CheckOptionalContent("English"));
  EXPECT_TRUE(window_.HasLine("Unable to read zip file: broken.zip", kRed));
  EXPECT_FALSE(window_.HasLine("The new package \"Broken\" has been installed."));
}

TEST_F(OptionalContentTest, FailedFetchesEndTheStep) {
  // No catalogue on the server.
  EXPECT_FALSE(CheckOptionalContent("English"));
  EXPECT_TRUE(window_.offers.empty());

  // A checksum file that cannot be fetched ends the step; later entries are not looked at.
  Catalogue({{"gone.mod", GetDataChecksum("x"), "Gone"}, {"later.mod", GetDataChecksum("y"), "L"}});
  // The second answer would accept "later.mod" if it were offered; the single offer counted below
  // shows that the step stopped at the first entry.
  window_.answers = {kGet, kGet};
  EXPECT_FALSE(CheckOptionalContent("English"));
  EXPECT_EQ(window_.offers.size(), 1u);
}

// The archive is extracted into the game folder the registry names: when
// "Location" cannot be read after the download, nothing is extracted or
// reported installed, and the step ends there.
TEST_F(OptionalContentTest, WithoutTheGameFolderInTheRegistryNothingIsExtracted) {
  const std::string md5 = Package("tharn.mod", {{"modules/tharn.mod", "the ruins"}});
  const std::string later = Package("later.mod", {{"modules/later.mod", "later"}});
  Catalogue({{"tharn.mod", md5, "Tharn"}, {"later.mod", later, "Later"}});
  // Deleted after publishing, so that everything up to the extraction still works.
  ASSERT_EQ(Reg().DeleteValue(Hive::kLocalMachine, kGameKey, "Location"),
            platform::Registry::DeleteOutcome::kDeleted);
  window_.answers = {kGet, kGet};
  EXPECT_FALSE(CheckOptionalContent("English"));
  // The archive was fetched once, so the missing folder was met only after the download.
  EXPECT_EQ(Requests("/tharn.zip"), 1u);
  EXPECT_FALSE(Exists("modules/tharn.mod"));
  EXPECT_FALSE(window_.HasLine("Extracting files from: tharn.zip"));
  EXPECT_FALSE(window_.HasLine("The new package \"Tharn\" has been installed."));
  EXPECT_EQ(window_.offers.size(), 1u);
}

TEST_F(OptionalContentTest, TheVersionServersCatalogueIsUsedWhenItAnswers) {
  testing::UdpResponder responder([](const std::string& request) {
    std::vector<testing::UdpResponder::Answer> answers;
    // The request names the language as passed in, "English", while the file on the HTTP server
    // has it in lower case. The reply is a "BPSU" prefix followed by the catalogue text, here with
    // empty sections, so there is nothing to offer.
    if (request == "BPUSpc_English_optional_content") {
      answers.push_back({testing::UdpResponder::From::kServer, "BPSU[Key Files]\n[MD5]\n"});
    }
    return answers;
  });
  env_.SetEnv("VXUPDATE_VERSION_PORT", std::to_string(responder.port()));
  // The polls must give the reply time to come (the fixture's sleeps take none).
  struct RealSleeps : testing::ForwardingSystem {
    void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  } polls_take_time;
  EXPECT_TRUE(CheckOptionalContent("English"));
  EXPECT_TRUE(window_.HasLine("Received Optional Game Content Info From Patch Server", kYellow));
  EXPECT_TRUE(window_.HasLine("There is no new content available for download.", kWhite));
  // The reply was enough: the catalogue was not asked for over HTTP as well.
  EXPECT_EQ(server_->requests().size(), 0u);
}

TEST_F(OptionalContentTest, WithAPublisherKeyOnlySignedPackagesAreInstalled) {
  testing::TextSigner signer(scratch_ + "/key");
  // Set before the first Package call, so that the checksum texts and the catalogue are all
  // sealed. That leaves the archive signatures as the only difference between the three packages.
  signer_ = &signer;
  const std::string md5_signed = Package("signed.mod", {{"modules/signed.mod", "signed"}});
  const std::string md5_bad = Package("bad.mod", {{"modules/bad.mod", "tampered"}});
  const std::string md5_none = Package("none.mod", {{"modules/none.mod", "unsigned"}});
  std::string error;
  publish::RootOutput root(server_root_, nullptr);
  // Signs the archives as they are now, with the key the text signer uses. The order matters:
  // none.zip loses its signature and bad.zip is replaced only afterwards, so that bad.zip's
  // signature belongs to the earlier bytes.
  ASSERT_TRUE(publish::SignRoot(root, scratch_ + "/key", &error)) << error;
  fs::remove(server_root_ + "/none.zip.sig");
  // The tampered archive comes with a signed checksum text of its own, so
  // only the archive's signature catches it.
  Package("bad.mod", {{"modules/bad.mod", "tampered, twice"}});
  env_.SetEnv("VXUPDATE_PUBLISHER_KEY", signer.public_key());
  Catalogue({{"signed.mod", md5_signed, "Signed"},
             {"bad.mod", md5_bad, "Bad"},
             {"none.mod", md5_none, "None"}});
  window_.answers = {kGet, kGet, kGet};
  // Rejected archives do not end the step, so all three packages are tried in one run.
  EXPECT_TRUE(CheckOptionalContent("English"));
  EXPECT_EQ(Read("modules/signed.mod"), "signed");
  EXPECT_FALSE(Exists("modules/bad.mod"));
  EXPECT_FALSE(Exists("modules/none.mod"));
  EXPECT_FALSE(Exists("temp/bad.zip"));
  // A signature that does not match and one that is absent are reported with different lines.
  EXPECT_TRUE(window_.HasLine("The signature of the downloaded file does not hold: bad.zip", kRed));
  EXPECT_TRUE(window_.HasLine("No signature was found for the downloaded file: none.zip", kRed));
}

TEST(OptionalContentNamesTest, FoldersDocumentsAndWebAddresses) {
  EXPECT_EQ(KeyFileFolder("a.MOD"), "modules\\");
  // Only the last three characters count as the extension, so a four-letter one matches no folder
  // and, below, no document type.
  EXPECT_EQ(KeyFileFolder("notes.html"), "");  // "tml"
  EXPECT_EQ(KeyFileFolder("x.bic"), "localvault\\");
  EXPECT_TRUE(IsDocumentKeyFile("Readme.TXT"));
  EXPECT_TRUE(IsDocumentKeyFile("page.htm"));
  EXPECT_FALSE(IsDocumentKeyFile("notes.html"));
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "C:x", "/abs"}) {
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  }
  // Two dots inside a name are allowed; ".." is refused only as the whole name.
  EXPECT_TRUE(IsPlainFileName("a..b.mod"));
}

TEST(OptionalContentOpenTest, OnlyWebAddressesReachTheShell) {
  testing::RecordingShell shell;
  EXPECT_TRUE(OpenWebAddress("https://example.org/x"));
  // The scheme is compared without regard to case.
  EXPECT_TRUE(OpenWebAddress("HTTP://example.org/"));
  EXPECT_FALSE(OpenWebAddress("file:///etc/passwd"));
  EXPECT_FALSE(OpenWebAddress("/usr/bin/xterm"));
  EXPECT_FALSE(OpenWebAddress("javascript:alert(1)"));
  EXPECT_FALSE(OpenWebAddress(""));
  // Only the two accepted addresses were passed on; a refused one does not get as far as the
  // shell.
  EXPECT_EQ(shell.opened.size(), 2u);
}

}  // namespace
}  // namespace vx
