// The game patch step against a release of four game versions made by the
// toolkit and served on loopback: the chain of patches, a local archive, the
// disk-space question, the fix-up rules and the patch list.
#include "patching/game_patch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "metadata/update_info.h"
#include "metadata/versions.h"
#include "platform/digest.h"
#include "records/checksum_text.h"
#include "records/message_text.h"
#include "tests/patching/served_release.h"
#include "tests/support/fake_versions.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// What the game folder holds besides the updater's own files and folders.
std::map<std::string, std::string> GameFiles(const std::string& folder) {
  auto files = testing::TreeContents(folder);
  std::erase_if(files, [](const auto& entry) {
    const std::string& name = entry.first;
    return name.rfind("temp/", 0) == 0 || name.rfind("logs/", 0) == 0 || name == "Patchw32.dll" ||
           (name.find('/') == std::string::npos && name.ends_with(".zip"));
  });
  return files;
}

std::string RegistryVersion() {
  std::string version;
  ReadRegistryText(g_install.GameRegistryKey, "Version", &version);
  return version;
}

class GamePatchTest : public testing::ServedReleaseTest {
 protected:
  void SetUp() override {
    ServedReleaseTest::SetUp();
    trees_ = {MakeTree("1.10", "1115", {{"data/gone.bin", testing::Noise(9000, 4)}}),
              MakeTree("1.13", "1409", {{"data/new/added.bin", testing::Noise(12000, 6)}}),
              MakeTree("1.21", "1549", {{"data/new/added.bin", testing::Noise(12000, 7)}}),
              MakeTree("1.23", "1765", {{"override/extra.2da", "2DA V2.0\n"}})};
  }

  void PublishFourVersions(const std::string& extra = "") {
    Publish(
        extra + UpdaterSection() +
        GameSection({"trees/1.10.1115", "trees/1.13.1409", "trees/1.21.1549", "trees/1.23.1765"}));
  }

  void InstallTree(const std::string& tree) {
    for (const auto& entry : fs::directory_iterator(root_)) {
      if (entry.path().filename() != "temp") fs::remove_all(entry.path());
    }
    fs::copy(tree, root_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
#ifdef VX_ENGINE_LIB
    fs::copy_file(VX_ENGINE_LIB, root_ + "/Patchw32.dll", fs::copy_options::overwrite_existing);
#endif
  }

  // The repair of rule 1's damaged module: a release from the damaged
  // installation (pretended 1.00.788) to 1.10.1116 with `module` in its place,
  // and the damaged installation installed. Returns the repaired tree.
  std::string PublishModuleRepair(const std::string& module) {
    const std::string repaired =
        MakeTree("1.10", "1116", {{"modules/1000_Vexmoor_A1.mod", module}});
    const std::string damaged = pub_ + "/trees/damaged";
    fs::copy(repaired, damaged, fs::copy_options::recursive);
    testing::WriteFile(damaged + "/vxm2main.exe", testing::Program({1, 0, 0, 0}));
    testing::WriteFile(damaged + "/modules/1000_Vexmoor_A1.mod",
                       "md5=b914184a45cca98f2c19a81cfeeba7e5\nthe damaged module");
    Publish(UpdaterSection() +
            "[[game]]\nedition = \"pcx1\"\nlanguage = \"modfix\"\n"
            "[[game.version]]\ntree = \"trees/damaged\"\nversion = \"1.00.788\"\n"
            "[[game.version]]\ntree = \"trees/1.10.1116\"\n");
    InstallTree(damaged);
    return repaired;
  }

  // One patch step from the version the game executable gives.
  bool Step(bool online, bool* more) {
    std::string installed;
    EXPECT_TRUE(GetGameVersion(&installed));
    return PatchUpdateGame(window_, g_install.InstallFolder, installed, online, more);
  }

  std::vector<std::string> trees_;
};

#ifdef VX_ENGINE_LIB

// Each step gives the next version's tree byte for byte and its registry
// version; the last call finds the game up to date. Signed and unsigned.
TEST_F(GamePatchTest, ChainOfThreePatchesThenUpToDate) {
  for (bool signed_release : {false, true}) {
    SCOPED_TRACE(signed_release ? "signed" : "unsigned");
    fs::remove_all(server_root_);
    fs::remove_all(pub_ + "/signing.key");
    fs::remove_all(pub_ + "/signing.pub");
    PublishFourVersions(signed_release ? SigningLine() : "");
    if (signed_release) TrustPublisher();
    InstallTree(trees_[0]);

    const char* registry[] = {"1.13", "1.21", "1.23"};
    const char* shown[] = {"1.13.1409", "1.21.1549", "1.23.1765"};
    for (size_t step = 0; step < 3; ++step) {
      bool more = false;
      ASSERT_TRUE(Step(true, &more)) << ::testing::PrintToString(window_.texts());
      EXPECT_EQ(more, step < 2);
      ASSERT_TRUE(GameFiles(root_) == testing::TreeContents(trees_[step + 1]))
          << "after step " << step;
      EXPECT_EQ(RegistryVersion(), registry[step]);
      EXPECT_EQ(window_.status_line,
                std::string("Your game version is: ") + shown[step] + " English");
      EXPECT_EQ(window_.title, "VXUpdate - " + window_.status_line);
      EXPECT_TRUE(TempFiles().empty()) << ::testing::PrintToString(TempFiles());
    }
    EXPECT_TRUE(window_.HasLine(GetMessageText(2097), kGreen));
    EXPECT_EQ(
        window_.HasLine("Signature verified: vxm2_pcx1_english_from1101115_to1131409.zip", kYellow),
        signed_release);

    bool more = true;
    EXPECT_TRUE(Step(true, &more));
    EXPECT_FALSE(more);
    EXPECT_TRUE(window_.HasLine("You are up to date.  No patch file required.", kGreen));
    for (ProgressBar bar : {ProgressBar::kOverall, ProgressBar::kCurrent}) {
      EXPECT_EQ(window_.Progress(bar).position, window_.Progress(bar).maximum);
    }
  }
}

TEST_F(GamePatchTest, LocalArchiveIsUsedWithoutTheNetwork) {
  PublishFourVersions();
  InstallTree(trees_[0]);
  const std::string archive = "vxm2_pcx1_english_from1101115_to1131409.zip";
  fs::copy_file(Served(archive), root_ + "/" + archive);
  server_.Stop();

  bool more = false;
  ASSERT_TRUE(Step(false, &more)) << ::testing::PrintToString(window_.texts());
  EXPECT_TRUE(GameFiles(root_) == testing::TreeContents(trees_[1]));
  EXPECT_EQ(RegistryVersion(), "1.13");
  EXPECT_TRUE(window_.HasLine(GetMessageText(2096) + archive, kWhite));
  EXPECT_TRUE(Exists(archive)) << "the player's own archive stays";
  EXPECT_TRUE(TempFiles().empty());
}

#endif  // VX_ENGINE_LIB

// Free space as a test says.
class LowDiskSpace : public testing::FaultFileSystem {
 public:
  bool FreeDiskSpace(uint64_t* bytes) override {
    *bytes = 0;
    return true;
  }
};

TEST_F(GamePatchTest, CancelForLackOfDiskSpaceExtractsNothing) {
  PublishFourVersions();
  InstallTree(trees_[0]);
  const std::string archive = "vxm2_pcx1_english_from1101115_to1131409.zip";
  fs::copy_file(Served(archive), root_ + "/" + archive);
  LowDiskSpace low;
  window_.QueueAnswer(MessageBoxResult::kCancel);

  bool more = false;
  EXPECT_FALSE(Step(false, &more));
  ASSERT_EQ(window_.boxes().size(), 1u);
  const testing::ShownBox box = window_.boxes()[0];
  EXPECT_EQ(box.caption, GetMessageText(2125));
  EXPECT_EQ(box.buttons, MessageBoxButtons::kOkCancel);
  EXPECT_EQ(box.text.find("XXX"), std::string::npos);
  EXPECT_EQ(box.text.find("YYY"), std::string::npos);
  EXPECT_TRUE(window_.HasLine(GetMessageText(2041), kRed));
  EXPECT_TRUE(window_.HasLine("Abort before patching from local file.", kYellow));
  EXPECT_TRUE(g_session.AbortRequested);
  EXPECT_TRUE(GameFiles(root_) == testing::TreeContents(trees_[0]));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(GamePatchTest, OfflineWithoutLocalArchiveFails) {
  bool more = false;
  EXPECT_FALSE(PatchUpdateGame(window_, g_install.InstallFolder, "1.10.1115", false, &more));
  EXPECT_TRUE(window_.HasLine(GetMessageText(2083), kRed));
  EXPECT_TRUE(window_.HasLine(GetMessageText(2057), kRed));
  EXPECT_TRUE(ServerLog().empty());
}

// A digest service that gives the digest a file names in its first line
// ("md5=<32 digits>"), because a file with one of the known damaged modules'
// checksums cannot be made; every other text gets its real MD5.
class MarkedDigests : public platform::Digests {
  class Md5 : public platform::Md5 {
   public:
    explicit Md5(std::unique_ptr<platform::Md5> real) : real_(std::move(real)) {}
    void Update(const void* data, size_t size) override {
      if (head_.size() < 36)
        head_.append(static_cast<const char*>(data), std::min<size_t>(size, 36));
      real_->Update(data, size);
    }
    platform::Md5Digest Final() override {
      platform::Md5Digest digest = real_->Final();
      if (head_.rfind("md5=", 0) == 0) ParseChecksumText(head_.substr(4), &digest);
      return digest;
    }

   private:
    std::unique_ptr<platform::Md5> real_;
    std::string head_;
  };

 public:
  std::unique_ptr<platform::Md5> NewMd5() override {
    return std::make_unique<Md5>(installed_.previous().NewMd5());
  }

 private:
  platform::ScopedService<platform::Digests> installed_{platform::DigestSlot(), this};
};

#ifdef VX_ENGINE_LIB

// Rule 1: the damaged module of 1.10.1116 asks for the repair from 1.00.788;
// the registry keeps the real release, and the real patch still follows.
TEST_F(GamePatchTest, FixUpRuleOneRepairsTheModuleAndKeepsTheRelease) {
  const std::string repaired = PublishModuleRepair("the repaired module");
  MarkedDigests digests;

  bool more = false;
  ASSERT_TRUE(PatchUpdateGame(window_, g_install.InstallFolder, "1.10.1116", true, &more))
      << ::testing::PrintToString(window_.texts());
  EXPECT_TRUE(Requested("modfix"));
  EXPECT_TRUE(window_.HasLine("User's Game Version: 1.00.788", kYellow));
  EXPECT_TRUE(more);
  EXPECT_TRUE(g_game_update_info.MorePatchesAfter);
  EXPECT_TRUE(GameFiles(root_) == testing::TreeContents(repaired));
  EXPECT_EQ(RegistryVersion(), "1.10");
  EXPECT_EQ(window_.status_line, "Your game version is: 1.10.1116 English");
}

// A repair whose rule still applies after it would be fetched and applied
// again and again: the step ends with a red line instead.
TEST_F(GamePatchTest, ARepairThatDoesNotRepairFailsTheStep) {
  PublishModuleRepair("md5=b914184a45cca98f2c19a81cfeeba7e5\nstill damaged");
  MarkedDigests digests;

  bool more = false;
  EXPECT_FALSE(PatchUpdateGame(window_, g_install.InstallFolder, "1.10.1116", true, &more));
  EXPECT_TRUE(window_.HasLine(
      "The repair patch did not repair the installation: vxm2_pcx1_modfix_from100788_to1101116.zip",
      kRed))
      << ::testing::PrintToString(window_.texts());
  EXPECT_TRUE(window_.HasLine(GetMessageText(2057), kRed));
  EXPECT_FALSE(window_.HasLine(GetMessageText(2097), kGreen));
  EXPECT_TRUE(TempFiles().empty());
}

// A patch that another follows must move the game's version on; one that
// leaves it where it was would be asked for again for ever.
TEST_F(GamePatchTest, APatchThatLeavesTheVersionWhereItWasFailsTheStep) {
  PublishFourVersions();
  InstallTree(trees_[0]);
  testing::FakeVersions versions;  // the executable says 1.10.1115 whatever is patched
  versions.Game("vxm2main.exe", "1.10", "1115");

  bool more = false;
  EXPECT_FALSE(Step(true, &more));
  EXPECT_TRUE(
      window_.HasLine("The patch left the game's version where it was: "
                      "vxm2_pcx1_english_from1101115_to1131409.zip",
                      kRed))
      << ::testing::PrintToString(window_.texts());
  EXPECT_TRUE(window_.HasLine(GetMessageText(2057), kRed));
  EXPECT_FALSE(window_.HasLine(GetMessageText(2097), kGreen));
}

// The game folder without the updater's own files, which a self-update writes.
std::map<std::string, std::string> GameFilesOnly(const std::string& folder) {
  auto files = GameFiles(folder);
  std::erase_if(files, [](const auto& entry) {
    return entry.first == "vxupdate.exe" || entry.first.rfind("utils/", 0) == 0;
  });
  return files;
}

// Without the engine library a local archive cannot be applied: off-line the
// step ends; on-line the self-update fetches the library first, and when it
// cannot, the step ends too. Nothing stays in "temp" either way.
TEST_F(GamePatchTest, ALocalArchiveWithoutTheEngineLibrary) {
  testing::WriteFile(pub_ + "/bin/Patchw32.dll", testing::ReadFile(VX_ENGINE_LIB));
  PublishFourVersions();
  const std::string archive = "vxm2_pcx1_english_from1101115_to1131409.zip";
  const struct {
    const char* what;
    bool online;
    bool library_served;
    bool patched;
    const char* line;
  } cases[] = {
      {"off-line", false, true, false, "Abort due to missing DLL and no Internet Connection."},
      {"on-line", true, true, true, "PatchUpdateAutopatcher returned success."},
      {"on-line, the library not served", true, false, false,
       "PatchUpdateGame->PatchUpdateAutoPatcher: Failed to get needed DLLs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallTree(trees_[0]);
    fs::remove(root_ + "/Patchw32.dll");
    fs::copy_file(Served(archive), root_ + "/" + archive);
    // The updater and its stub as the release has them: only the library is fetched.
    Put("vxupdate.exe", testing::Program({1, 0, 1, 0}));
    Put("utils/vxm2stub.exe", testing::Program({1, 0, 3, 0}));
    if (!c.library_served) fs::rename(Served("patchw32.dl_"), scratch_ + "/patchw32.dl_");
    testing::RecordingWindow window;

    bool more = false;
    EXPECT_EQ(Step(c.online, &more), c.patched) << ::testing::PrintToString(window.texts());
    EXPECT_EQ(window.HasLine(GetMessageText(2089), kWhite), c.online);
    EXPECT_TRUE(window.HasLine(c.line, kYellow));
    EXPECT_EQ(window.HasLine(GetMessageText(2057), kRed), !c.patched);
    EXPECT_TRUE(GameFilesOnly(root_) == testing::TreeContents(trees_[c.patched ? 1 : 0]));
    EXPECT_EQ(Exists("Patchw32.dll"), c.patched);
    EXPECT_TRUE(TempFiles().empty()) << ::testing::PrintToString(TempFiles());
    if (!c.library_served) fs::rename(scratch_ + "/patchw32.dl_", Served("patchw32.dl_"));
  }
}

// An archive that unzip cannot read ends the step with unzip's own code.
TEST_F(GamePatchTest, AnArchiveUnzipCannotReadEndsTheStepWithItsCode) {
  InstallTree(trees_[0]);
  const std::string archive = "vxm2_pcx1_english_from1101115_to1131409.zip";
  Put(archive, "PK but no zip archive at all");

  bool more = false;
  EXPECT_FALSE(Step(false, &more));
  EXPECT_TRUE(window_.HasLine(GetMessageText(2098) + "temp/" + archive, kRed));
  EXPECT_TRUE(window_.HasLine(GetMessageText(2108), kRed));
  EXPECT_TRUE(window_.HasLine(GetMessageText(2057), kRed));
  std::string code;
  for (const std::string& line : window_.texts()) {
    if (line.rfind("Unzip return code: ", 0) == 0) code = line.substr(19);
  }
  ASSERT_FALSE(code.empty());
  EXPECT_NE(code, "0");
  EXPECT_TRUE(window_.HasLine(code, kRed));
  EXPECT_FALSE(window_.HasLine(GetMessageText(2157)));
  EXPECT_TRUE(GameFiles(root_) == testing::TreeContents(trees_[0]));
  EXPECT_TRUE(TempFiles().empty());
}

// A patch the engine cannot apply ends the step with the support page; one
// the player cancelled does not, since nothing went wrong. The engine leaves
// the game as it was in both, and its patch file for a later attempt.
TEST_F(GamePatchTest, AFailedApplyPointsToSupportUnlessCancelled) {
  PublishFourVersions();
  const std::string archive = "vxm2_pcx1_english_from1101115_to1131409.zip";
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "old files not the patch's");
    // From 1.21.1549 the patch of 1.10.1115 finds none of the files it expects.
    const size_t tree = cancel ? 0 : 2;
    InstallTree(trees_[tree]);
    fs::copy_file(Served(archive),
                  root_ + "/" + (cancel ? archive : "vxm2_pcx1_english_from1211549_to1231765.zip"));
    testing::CancellingWindow window(cancel ? "Patching File" : "\x01");
    g_session.AbortRequested = false;

    bool more = false;
    EXPECT_FALSE(Step(false, &more));
    EXPECT_TRUE(window.HasLine("UpdateGame->ApplyPatch failed.", kYellow))
        << ::testing::PrintToString(window.texts());
    EXPECT_EQ(window.HasLine(GetMessageText(2157), kRed), !cancel);
    EXPECT_TRUE(window.HasLine(GetMessageText(2057), kRed));
    // The engine's patch file stays for a later attempt.
    auto files = GameFiles(root_);
    EXPECT_EQ(files.erase("vxm2_pcx1_english_from1101115_to1131409.rtp"), 1u);
    EXPECT_TRUE(files == testing::TreeContents(trees_[tree]));
    EXPECT_TRUE(TempFiles().empty()) << ::testing::PrintToString(TempFiles());
  }
}

// A loose file that cannot be put in place ends the step after the binary
// patch; the registry keeps the old version, so the next session asks for
// the same patch again.
TEST_F(GamePatchTest, ALooseFileThatCannotBeCopiedKeepsTheOldVersion) {
  testing::WriteFile(pub_ + "/extra/readme.txt", "read me\n");
  Publish(UpdaterSection() + GameSection({"trees/1.10.1115"}) +
          "[[game.version]]\ntree = \"trees/1.13.1409\"\nfiles = [\"extra/readme.txt\"]\n");
  InstallTree(trees_[0]);
  ASSERT_TRUE(WriteRegistryText(g_install.GameRegistryKey, "Version", "1.10"));
  fs::create_directories(root_ + "/readme.txt");  // a folder in the loose file's place

  bool more = false;
  EXPECT_FALSE(Step(true, &more));
  EXPECT_TRUE(window_.HasLine("PostUnzipCopyPatchFiles failed.", kYellow))
      << ::testing::PrintToString(window_.texts());
  EXPECT_TRUE(window_.HasLine(GetMessageText(2157), kRed));
  EXPECT_TRUE(window_.HasLine(GetMessageText(2057), kRed));
  ASSERT_EQ(window_.boxes().size(), 1u);
  EXPECT_EQ(window_.boxes()[0].text.rfind(GetMessageText(2092), 0), 0u);
  EXPECT_FALSE(window_.HasLine(GetMessageText(2097)));
  EXPECT_EQ(RegistryVersion(), "1.10");
  EXPECT_TRUE(TempFiles().empty()) << ::testing::PrintToString(TempFiles());
}

// A dedicated server patches under the word "server" from the executable
// "vxm2server.exe", writes no "Version" and takes the release's talk table
// for its language.
TEST_F(GamePatchTest, AServerInstallationKeepsTheRegistryAndTakesTheTalkTable) {
  std::vector<std::string> servers;
  for (size_t i = 0; i < 2; ++i) {
    const std::string server = pub_ + "/servers/" + std::to_string(i);
    fs::create_directories(server);
    fs::copy(trees_[i], server, fs::copy_options::recursive);
    fs::remove(server + "/vxm2.exe");
    fs::copy_file(server + "/vxm2main.exe", server + "/vxm2server.exe");
    servers.push_back("servers/" + std::to_string(i));
  }
  const std::string talk = "TLK V3.0" + std::string(4, '\0') + "the release's talk table";
  testing::WriteFile(pub_ + "/talk/english/dialog.tlk", talk);
  Publish(UpdaterSection() +
          "[[game]]\nedition = \"pcx1\"\nlanguage = \"server\"\n"
          "[[game.version]]\ntree = \"" +
          servers[0] +
          "\"\n"
          "[[game.version]]\ntree = \"" +
          servers[1] +
          "\"\n"
          "[[talk_table]]\nlanguage = \"english\"\nsource = \"talk/english\"\n");
  InstallTree(pub_ + "/" + servers[0]);
  g_install.ServerInstall = true;
  ASSERT_TRUE(WriteRegistryText(g_install.GameRegistryKey, "Version", "1.10"));

  bool more = false;
  ASSERT_TRUE(Step(true, &more)) << ::testing::PrintToString(window_.texts());
  EXPECT_TRUE(Requested("vxm2_pcx1_server_from1101115_to1131409.zip"));
  EXPECT_EQ(RegistryVersion(), "1.10");
  EXPECT_EQ(Read("dialog.tlk"), talk);
  EXPECT_TRUE(window_.HasLine("Extracting files from: english_dialog.zip", kWhite));
  EXPECT_EQ(window_.status_line, "Your game version is: 1.13.1409 English");
  EXPECT_EQ(Read("data/common.bin"), testing::ReadFile(trees_[1] + "/data/common.bin"));
}

#endif  // VX_ENGINE_LIB

// The fix-up rules that look at the modules, the expansion files and the
// toolset's manifest: each asks for its repair with its word and pretended
// version, and none where its condition does not hold.
TEST_F(GamePatchTest, FixUpRulesAskForTheirRepairs) {
  PublishFourVersions();
  const std::string module = "modules/1000_Vexmoor_A1.mod";
  const struct {
    const char* what;
    const char* version;
    std::map<std::string, std::string> files;
    const char* word;
    const char* pretended;
  } cases[] = {
      {"rule 2",
       "1.10.1115",
       {{module, "md5=faa748afbe5726b52acce22b1af76491\n"}},
       "modfix",
       "1.03.840"},
      {"rule 3",
       "1.22.1588",
       {{module, "md5=5e700bb612082c2a410380f39946f1cf\n"}},
       "modfix",
       "1.04.870"},
      {"rule 2 below 1.20",
       "1.19.1500",
       {{module, "md5=faa748afbe5726b52acce22b1af76491\n"}},
       "english",
       "1.19.1500"},
      {"rule 4",
       "1.20.1541",
       {{"modules/A_X1.mod", "md5=b44660935a262fa4179592cffe5ba0ac\n"}},
       "modfix_x1",
       "1.10.1115"},
      {"rule 6",
       "1.22.1588",
       {{"data/2DA_X2.zip", "x2"}, {"data/scripts_X2.zip", "s"}, {"modules/A_X1.mod", "x1"}},
       "englishvofix",
       "1.20.1541"},
      {"rule 7",
       "1.22.1588",
       {{"data/2DA_X2.zip", "x2"},
        {"data/scripts_X2.zip", "s"},
        {"data/VO_X1.zip", "vo"},
        {"modules/A_X1.mod", "x1"},
        {"Campaigns/Vexmoor 2 Campaign_X1/gl_thornwake.dlg",
         "md5=e59c175d78248368bca9bf6acb53f979\n"}},
       "modfix_nx1",
       "1.21.1549"},
      {"rule 7 below 1.22",
       "1.21.1549",
       {{"data/2DA_X2.zip", "x2"},
        {"data/scripts_X2.zip", "s"},
        {"data/VO_X1.zip", "vo"},
        {"modules/A_X1.mod", "x1"},
        {"Campaigns/Vexmoor 2 Campaign_X1/gl_thornwake.dlg",
         "md5=e59c175d78248368bca9bf6acb53f979\n"}},
       "english",
       "1.21.1549"},
      {"rule 8", "1.12.1295", {}, "toolsetfix", "1.12.1295"},
      {"rule 8 with the manifest",
       "1.12.1295",
       {{"Microsoft.VC80.DebugCRT.manifest", "<assembly/>"}},
       "english",
       "1.12.1295"},
  };
  MarkedDigests digests;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* folder : {"modules", "data", "Campaigns"})
      fs::remove_all(root_ + "/" + folder);
    fs::remove(root_ + "/Microsoft.VC80.DebugCRT.manifest");
    Put("data/2DA_X1.zip", "x1");
    for (const auto& [name, contents] : c.files) Put(name, contents);
    const std::string asked = "Reading file: /vxm2_" + GetEditionTag() + "_" + c.word + ".txt";
    testing::RecordingWindow window;
    bool more = false;
    PatchUpdateGame(window, g_install.InstallFolder, c.version, true, &more);
    EXPECT_TRUE(window.HasLine(asked, kYellow)) << ::testing::PrintToString(window.texts());
    EXPECT_EQ(g_game_update_info.CurrentVersion, c.pretended);
  }
}

// Up to date is the last step, whatever lines the server has after the
// installed version: one that maps it to itself, or to an older one that
// has a line of its own.
TEST_F(GamePatchTest, UpToDateIsTheLastStep) {
  PublishFourVersions();
  InstallTree(trees_[3]);
  const std::string info = Served("vxm2_pcx1_english.txt");
  const std::string published = testing::ReadFile(info);
  for (const char* line : {"version1.23.1765=1.23.1765\n", "version1.23.1765=1.21.1549\n"}) {
    SCOPED_TRACE(line);
    testing::WriteFile(info, published + line);
    testing::RecordingWindow window;
    bool more = true;
    std::string installed;
    ASSERT_TRUE(GetGameVersion(&installed));
    EXPECT_TRUE(PatchUpdateGame(window, g_install.InstallFolder, installed, true, &more));
    EXPECT_FALSE(more);
    EXPECT_TRUE(window.HasLine(GetMessageText(2063), kGreen));
  }
}

// A next version that is no version number is a failed step that says what
// was refused, never "You are up to date".
TEST_F(GamePatchTest, ARefusedVersionTextFailsTheStep) {
  PublishFourVersions();
  InstallTree(trees_[0]);
  const std::string info = Served("vxm2_pcx1_english.txt");
  std::string text = testing::ReadFile(info);
  const std::string line = "version1.10.1115=1.13.1409";
  ASSERT_NE(text.find(line), std::string::npos);
  text.replace(text.find(line), line.size(), "version1.10.1115=2.00.9999/../../../x");
  testing::WriteFile(info, text);
  g_session.DebugMode = false;

  bool more = false;
  EXPECT_FALSE(Step(true, &more));
  EXPECT_TRUE(window_.HasLine(
      "The patch server's version text is not a version number: 2.00.9999/../../../x", kRed));
  EXPECT_TRUE(window_.HasLine(GetMessageText(2057), kRed));
  EXPECT_FALSE(window_.HasLine(GetMessageText(2063), kGreen));
}

// Rule 5 asks for "scriptfix" from 1.20.1541 only with the second
// expansion's data and without its scripts, from 1.20 on.
TEST_F(GamePatchTest, FixUpRuleFiveTestsItsFiles) {
  PublishFourVersions();
  struct Case {
    const char* version;
    bool scripts;
    bool data;
    bool fix;
  } cases[] = {
      {"1.22.1588", false, true, true},
      {"1.22.1588", true, true, false},
      {"1.22.1588", false, false, false},
      {"1.19.1500", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + (c.scripts ? " scripts" : "") + (c.data ? " data" : ""));
    fs::remove_all(root_ + "/data");
    Put("data/2DA_X1.zip", "x1");
    if (c.data) Put("data/2DA_X2.zip", "x2");
    if (c.scripts) Put("data/scripts_X2.zip", "scripts");
    const std::string edition = GetEditionTag();
    // The client's own lines, not the server's log, which may trail behind.
    testing::RecordingWindow window;
    bool more = false;
    PatchUpdateGame(window, g_install.InstallFolder, c.version, true, &more);
    auto asked_for = [&](const std::string& word) {
      for (const std::string& line : window.texts()) {
        if (line.rfind("Reading file: ", 0) == 0 && line.find(edition + "_" + word) != line.npos) {
          return true;
        }
      }
      return false;
    };
    EXPECT_EQ(asked_for("scriptfix"), c.fix);
    EXPECT_EQ(asked_for("english"), !c.fix);
  }
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

class LocalArchiveTest : public testing::UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    ASSERT_TRUE(WriteRegistryNumber(g_install.GameRegistryKey, "Language", 0));
  }
};

// The greatest name wins; a name that would lead out of "temp", or whose
// target is no version, is passed over.
TEST_F(LocalArchiveTest, GreatestPlainNameWins) {
  Put("vxm2_pc_english_from11049_to12155.zip", "zip");
  Put("vxm2_pc_english_from11049_to12156.zip", "zip");
  Put("vxm2_pc_english_from11049_to1\\..\\..\\escape.zip", "zip");
  Put("vxm2_pc_english_from11049_tonight.zip", "zip");
  Put("vxm2_pc_french_from11049_to12199.zip", "zip");
  g_session.DebugMode = true;
  std::string name;
  ASSERT_TRUE(FindLocalPatchFile(window_, "1.10.49", &name, true));
  EXPECT_EQ(name, "vxm2_pc_english_from11049_to12156.zip");
  EXPECT_TRUE(window_.HasLine(
      "Not a patch archive name, passed over: vxm2_pc_english_from11049_to1\\..\\..\\escape.zip",
      kRed));
  EXPECT_TRUE(window_.HasLine(
      "Not a patch archive name, passed over: vxm2_pc_english_from11049_tonight.zip", kRed));
  EXPECT_FALSE(FindLocalPatchFile(window_, "1.10.50", &name, true));
  EXPECT_EQ(name, "");
}

TEST_F(LocalArchiveTest, PatchListNamesTheAddOnPatches) {
  EXPECT_FALSE(Exists("patch"));
  WritePatchIni();
  EXPECT_EQ(Read("vxmpatch.ini"), "[Patch]\r\n");

  Put("patch/castle.erf", "erf");
  Put("patch/notes.txt", "not a patch");
  Put("vxmpatch.ini", "an old list");
  WritePatchIni();
  EXPECT_EQ(Read("vxmpatch.ini"), "[Patch]\r\nPatchFile000=castle\r\n");
}

}  // namespace
}  // namespace vx
