// The self-update against releases made by the toolkit and served on
// loopback: the stub, the engine library and the configuration file, the
// checksum-less package, the abort checks, signed files, and the restart
// through the real stub.
#include "patching/self_update.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <regex>

#include "metadata/info_text.h"
#include "records/checksum_text.h"
#include "records/message_text.h"
#include "tests/patching/served_release.h"
#include "tests/support/net_udp_responder.h"
#include "tests/support/recorded_starts.h"
#include "tools/compress/szdd_encoder.h"

// Runs PatchUpdateAutopatcher against a loopback patch server and judges it by its result, the
// logged lines, the files left in the game folder and the process starts it asked for. A test
// publishes a release into the served root, may then alter what is served, and puts own files of
// chosen versions in place before the call. The updater's version picks the route: {1, 0, 1, 0}
// equals the release's 1.01, so only the stub, the engine and the configuration are fetched, while
// {1, 0, 0, 0} is older and leads to the hand-over. Edits must follow PublishRelease, and
// TrustPublisher must follow SigningLine, which makes the key. The last test spawns real programs
// instead of calling the step in this process.
extern char** environ;

namespace vx {
namespace {

namespace fs = std::filesystem;

// Looks at the owner's execute bit only; a missing file counts as not runnable.
bool Runnable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

class SelfUpdateTest : public testing::ServedReleaseTest {
 protected:
  // The base set-up comes first because it starts the server and prepares the folders. The tree
  // made here is the one PublishRelease names as "trees/1.10.1115".
  void SetUp() override {
    ServedReleaseTest::SetUp();
    MakeTree("1.10", "1115");
    InstallOwnFiles({1, 0, 1, 0});
  }

  // The updater at a version, and an older stub than the release's.
  void InstallOwnFiles(std::array<uint16_t, 4> updater) {
    Put("vxupdate.exe", testing::Program(updater));
    Put("utils/vxm2stub.exe", testing::Program({1, 0, 2, 0}));
    // With the engine and the configuration gone, the step has to fetch both, even after an
    // earlier round installed them. Removing a file that is not there is no error.
    fs::remove(root_ + "/Patchw32.dll");
    fs::remove(root_ + "/utils/updaterconfig.txt");
  }

  // The extra text lands between the "sites" line that Publish adds and the sections, beside the
  // other settings that belong to the whole release, such as the signing key.
  void PublishRelease(const std::string& extra = "") {
    Publish(extra + UpdaterSection() + GameSection({"trees/1.10.1115"}));
  }

  // Replaces a line of the served updater information, as a damaged server
  // would; a signed one is signed again, as by a publisher who signed the
  // change (a hostile server's edits are tested in the hostile server's table).
  void EditUpdaterInfo(const std::string& key, const std::string& value) {
    const std::string path = Served("vxm2_pc_autopatch.txt");
    std::string text = testing::ReadFile(path);
    text = std::regex_replace(text, std::regex("(^|\n)" + key + "=[^\n]*"),
                              value.empty() ? "$1" : "$1" + key + "=" + value);
    testing::WriteFile(path, text);
    Resign("vxm2_pc_autopatch.txt");
  }
  // Binds `name` of the signed updater information to other bytes.
  void Rebind(FileRole role, const std::string& name, const std::string& bytes) {
    const std::string path = Served("vxm2_pc_autopatch.txt");
    std::string line = BindingLine(testing::BindingOf(role, name, bytes));
    line.pop_back();
    const std::string text = std::regex_replace(
        testing::ReadFile(path),
        std::regex("bind=" + std::string(FileRoleWord(role)) + " " + name + " [^\n]*"), line);
    testing::WriteFile(path, text);
    Resign("vxm2_pc_autopatch.txt");
  }

  // Collects the process starts the step asks for. Entries add up over calls, so a test with
  // several cases clears them before each one.
  testing::RecordedStarts starts_;
};

TEST_F(SelfUpdateTest, BringsTheStubTheEngineAndTheConfigurationUpToDate) {
  for (bool signed_release : {false, true}) {
    SCOPED_TRACE(signed_release ? "signed" : "unsigned");
    // The second round must not find anything of the first: the old release and key files go, and
    // InstallOwnFiles below undoes the update already made.
    fs::remove_all(server_root_);
    fs::remove(pub_ + "/signing.key");
    fs::remove(pub_ + "/signing.pub");
    PublishRelease(signed_release ? SigningLine() : "");
    // Comes after PublishRelease because the argument there calls SigningLine, which fills the
    // public key that is trusted here.
    if (signed_release) TrustPublisher();
    InstallOwnFiles({1, 0, 1, 0});
    // The flag is global, so without the reset the second round would pass on the first round's
    // value.
    g_LinksNeedRefresh = false;

    ASSERT_TRUE(PatchUpdateAutopatcher(window_, g_install.InstallFolder))
        << ::testing::PrintToString(window_.texts());
    // What is served is a package, and the comparison is with the published program itself, so
    // this covers the expansion as well as the download.
    EXPECT_EQ(Read("utils/vxm2stub.exe"), testing::ReadFile(pub_ + "/bin/vxm2stub"));
    EXPECT_TRUE(Runnable(root_ + "/utils/vxm2stub.exe"));
    EXPECT_EQ(Read("Patchw32.dll"), testing::ReadFile(pub_ + "/bin/Patchw32.dll"));
    EXPECT_EQ(Read("utils/updaterconfig.txt"), testing::ReadFile(pub_ + "/config.txt"));
    EXPECT_TRUE(g_LinksNeedRefresh);
    EXPECT_TRUE(starts_.starts.empty());
    EXPECT_TRUE(TempFiles().empty()) << ::testing::PrintToString(TempFiles());
    EXPECT_TRUE(window_.HasLine(GetMessageText(2094), kWhite));
    EXPECT_TRUE(window_.HasLine(GetMessageText(2102), kWhite));
    EXPECT_TRUE(window_.HasLine("Updating links", kYellow));
    // Comparing with signed_release also demands that the line is absent in the unsigned round,
    // which runs first on the same window.
    EXPECT_EQ(window_.HasLine("Signature verified: vxm2stub.ex_", kYellow), signed_release);
    // Once a session, however many files were fetched unchecked.
    const auto texts = window_.texts();
    // The window is shared by both rounds: the unsigned one logs this line once though it fetches
    // several files, and the signed one must add none.
    EXPECT_EQ(std::count(texts.begin(), texts.end(),
                         "No publisher key is set, so no download's signature was checked."),
              1);
  }

  // Everything is current now: nothing is fetched.
  testing::RecordingWindow again;
  // A new window is needed because window_ already holds the package names from the two rounds
  // before.
  ASSERT_TRUE(PatchUpdateAutopatcher(again, g_install.InstallFolder));
  for (const std::string& line : again.texts()) {
    for (const char* name : {"vxm2stub.ex_", "patchw32.dl_", "_config"}) {
      EXPECT_EQ(line.find(name), std::string::npos) << line;
    }
  }
}

TEST_F(SelfUpdateTest, NewUpdaterWithoutPackageChecksumIsNotFetched) {
  PublishRelease();
  // The older version makes an updater download due; otherwise the missing checksum would never
  // come into play.
  InstallOwnFiles({1, 0, 0, 0});
  EditUpdaterInfo("vxupdate.ne_", "");

  EXPECT_FALSE(PatchUpdateAutopatcher(window_, g_install.InstallFolder));
  EXPECT_TRUE(window_.HasLine("Failed FtpGetPatchFile - vxupdate.ne_", kYellow));
  EXPECT_TRUE(window_.HasLine(GetMessageText(2057), kRed));
  // The server's own log proves that no request was sent, so the refusal comes before the download
  // and not after it.
  EXPECT_FALSE(Requested("vxupdate.ne_"));
  EXPECT_TRUE(starts_.starts.empty());
}

// A new updater is expanded, the user is told, the placement saved, and the
// stub started in place of this process with the start mode's option.
TEST_F(SelfUpdateTest, NewUpdaterHandsOverToTheStub) {
  PublishRelease();
  // The rows fix the precedence. An internal launch kind wins although auto mode and launch are
  // both set, auto mode wins over launch, and with none of them the option is the word "junk".
  struct Case {
    LaunchKind kind;
    bool auto_mode, launch;
    const char* option;
  } cases[] = {{LaunchKind::kInternal, true, true, "-internal"},
               {LaunchKind::kInternalDmc, true, true, "-internaldmc"},
               {LaunchKind::kNone, true, true, "-auto"},
               {LaunchKind::kNone, false, true, "-launch"},
               {LaunchKind::kNone, false, false, "junk"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    InstallOwnFiles({1, 0, 0, 0});
    // Each case expects exactly one start, so those of the case before must go.
    starts_.starts.clear();
    g_session.InternalLaunchKind = c.kind;
    g_session.AutoMode = c.auto_mode;
    g_session.LaunchOnClose = c.launch;
    EXPECT_FALSE(PatchUpdateAutopatcher(window_, g_install.InstallFolder));
    ASSERT_EQ(starts_.starts.size(), 1u);
    const platform::ProcessStart& start = starts_.starts[0];
    EXPECT_EQ(start.mode, platform::StartMode::kInPlace);
    EXPECT_EQ(start.program, "utils\\vxm2stub.exe");
    // The program's path is repeated as the first argument, so the option is the second one.
    EXPECT_EQ(start.argv, (std::vector<std::string>{"utils\\vxm2stub.exe", c.option}));
    EXPECT_EQ(Read("vxupdate.new"), testing::ReadFile(pub_ + "/bin/vxupdate"));
    EXPECT_TRUE(Runnable(root_ + "/vxupdate.new"));
  }
  // The window collects boxes over all five cases, so the first box belongs to the first case. The
  // assertion keeps the index below from reading an empty list.
  ASSERT_FALSE(window_.boxes().empty());
  EXPECT_EQ(window_.boxes()[0].text, GetMessageText(2081));
  EXPECT_EQ(window_.boxes()[0].caption, GetMessageText(2082));
  // The recording start fails as a failed exec would.
  EXPECT_TRUE(window_.HasLine("Couldn't run utils\\vxm2stub.exe", kRed));
}

TEST_F(SelfUpdateTest, ConfigurationVersionMustBeAVersion) {
  PublishRelease();
  // The text begins with a digit, so reading just the leading number would accept it; the whole
  // text has to be a version.
  EditUpdaterInfo("latestenglishconfigversion", "9/../../../../x");
  // A bad configuration version costs only the configuration: it is reported in red, nothing is
  // requested, and the step still succeeds.
  EXPECT_TRUE(PatchUpdateAutopatcher(window_, g_install.InstallFolder));
  EXPECT_TRUE(window_.HasLine(
      "The patch server's version text is not a version number: 9/../../../../x", kRed));
  EXPECT_FALSE(Requested("_config"));
  EXPECT_FALSE(Exists("utils/updaterconfig.txt"));
}

// Without a folder for it the stub cannot be installed: the step fails, and
// the download does not stay behind in "temp".
TEST_F(SelfUpdateTest, AUtilsFolderThatCannotBeMadeFailsTheStep) {
  PublishRelease();
  fs::remove_all(root_ + "/utils");
  Put("utils", "a file where the folder should be");
  EXPECT_FALSE(PatchUpdateAutopatcher(window_, g_install.InstallFolder));
  EXPECT_TRUE(window_.HasLine("Unable to create directory: utils", kRed));
  EXPECT_TRUE(window_.HasLine(GetMessageText(2057), kRed));
  EXPECT_TRUE(TempFiles().empty()) << ::testing::PrintToString(TempFiles());
  EXPECT_FALSE(Exists("Patchw32.dll"));  // the later stages did not run
}

// A configuration file that cannot be replaced is reported in a debug line;
// the step still succeeds, the download goes and the links are looked at again.
TEST_F(SelfUpdateTest, AConfigurationCopyThatFailsLeavesTheStepSuccessful) {
  PublishRelease();
  fs::create_directories(root_ + "/utils/updaterconfig.txt");  // a folder in the file's place
  EXPECT_TRUE(PatchUpdateAutopatcher(window_, g_install.InstallFolder));
  EXPECT_TRUE(window_.HasLine("Updating links", kYellow));
  EXPECT_TRUE(window_.HasLine("Failed to copy Config File", kRed));
  EXPECT_TRUE(g_LinksNeedRefresh);
  EXPECT_TRUE(TempFiles().empty()) << ::testing::PrintToString(TempFiles());
  EXPECT_FALSE(window_.HasLine(GetMessageText(2057), kRed));
}

// Cancel between the stages ends the step at the next abort check.
TEST_F(SelfUpdateTest, AbortAtEachCheck) {
  PublishRelease();
  // An updater package that cannot be expanded: the step goes on with the old one.
  const std::string broken = testing::ReadFile(Served("vxupdate.ne_")).substr(0, 20);
  testing::WriteFile(Served("vxupdate.ne_"), broken);
  EditUpdaterInfo("vxupdate.ne_", GetDataChecksum(broken));
  struct Case {
    const char* trigger;  // empty: the flag is set before the step
    std::array<uint16_t, 4> updater;
    const char* line;
  } cases[] = {
      {"", {1, 0, 1, 0}, "HttpGetLatestAutopatcherInfo failed with Abort flag set."},
      {"Decompressing file: utils/vxm2stub.exe",
       {1, 0, 1, 0},
       "Post stub patching abort.Pre autopatcher patching abort."},
      {"Failed to uncompress file: ", {1, 0, 0, 0}, "Post autopatcher patching abort."},
      {"Patchw32.dll", {1, 0, 1, 0}, "Post Patchw32.dll verify abort."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    InstallOwnFiles(c.updater);
    const bool before = std::string_view(c.trigger).empty();
    // Without the version server's answer the information fetch itself sees the flag.
    env_.SetEnv("VXUPDATE_VERSION_PORT", before ? std::to_string(testing::UnusedUdpPort())
                                                : std::to_string(server_.udp_port()));
    g_session.AbortRequested = before;
    const std::string engine = "Decompressing file: " + root_ + "/Patchw32.dll";
    testing::CancellingWindow window(before                                          ? "\x01"
                                     : std::string_view(c.trigger) == "Patchw32.dll" ? engine
                                                                                     : c.trigger);
    EXPECT_FALSE(PatchUpdateAutopatcher(window, g_install.InstallFolder));
    EXPECT_TRUE(window.HasLine(c.line, kYellow)) << ::testing::PrintToString(window.texts());
    EXPECT_TRUE(window.HasLine(GetMessageText(2057), kRed));
    EXPECT_TRUE(starts_.starts.empty());
    g_session.AbortRequested = false;
  }
}

// With the publisher's key, every fetched file must carry its signature.
TEST_F(SelfUpdateTest, SignedFilesThatDoNotHoldAreRefused) {
  const std::string signing = SigningLine();
  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* line;
  } cases[] = {
      {"bad",
       [&] {
         std::string sig = testing::ReadFile(Served("vxm2stub.ex_.sig"));
         sig[0] = sig[0] == '0' ? '1' : '0';
         testing::WriteFile(Served("vxm2stub.ex_.sig"), sig);
       },
       "The signature of the downloaded file does not hold: vxm2stub.ex_"},
      {"missing", [&] { fs::remove(Served("vxm2stub.ex_.sig")); },
       "No signature was found for the downloaded file: vxm2stub.ex_"},
      {"renamed",
       [&] {
         // The engine's package replaced by the stub's, with its own valid signature.
         fs::copy_file(Served("patchw32.dl_"), Served("vxm2stub.ex_"),
                       fs::copy_options::overwrite_existing);
         fs::copy_file(Served("patchw32.dl_.sig"), Served("vxm2stub.ex_.sig"),
                       fs::copy_options::overwrite_existing);
         EditUpdaterInfo("vxm2stub.ex_",
                         GetDataChecksum(testing::ReadFile(Served("vxm2stub.ex_"))));
         Rebind(FileRole::kStub, "vxm2stub.ex_", testing::ReadFile(Served("vxm2stub.ex_")));
       },
       "The signature of the downloaded file does not hold: vxm2stub.ex_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(server_root_);
    PublishRelease(signing);
    TrustPublisher();
    c.spoil();
    InstallOwnFiles({1, 0, 1, 0});
    const std::string old_stub = Read("utils/vxm2stub.exe");

    EXPECT_FALSE(PatchUpdateAutopatcher(window_, g_install.InstallFolder));
    EXPECT_TRUE(window_.HasLine(c.line, kRed));
    EXPECT_TRUE(window_.HasLine("Failed FtpGetPatchFile - vxm2stub.ex_", kYellow));
    EXPECT_EQ(Read("utils/vxm2stub.exe"), old_stub);
    EXPECT_TRUE(TempFiles().empty()) << ::testing::PrintToString(TempFiles());
  }
}

// An old signed updater served as the new one would roll the updater back:
// it is not installed, and the rest of the self-update goes on.
TEST_F(SelfUpdateTest, OldSignedUpdaterServedAsNewIsRefused) {
  PublishRelease(SigningLine());
  TrustPublisher();
  EditUpdaterInfo("latestautopatcherversion", "1.02");
  EXPECT_TRUE(PatchUpdateAutopatcher(window_, g_install.InstallFolder));
  EXPECT_TRUE(window_.HasLine("Signature verified: vxupdate.ne_", kYellow));
  EXPECT_TRUE(window_.HasLine(
      "vxupdate.new carries version \"1.01\", not the announced \"1.02\"; it is not installed.",
      kRed));
  EXPECT_FALSE(Exists("vxupdate.new"));
  EXPECT_TRUE(starts_.starts.empty());
  EXPECT_EQ(Read("Patchw32.dll"), testing::ReadFile(pub_ + "/bin/Patchw32.dll"));
  EXPECT_FALSE(window_.HasLine(GetMessageText(2057), kRed));
}

// A signed stub is installed when it carries the announced version or, with
// none announced, any version; otherwise it is refused with a red line, the
// installed stub stays, and the self-update goes on to the engine and the
// configuration.
TEST_F(SelfUpdateTest, SignedStubNeedsTheAnnouncedVersionOrAVersionAtAll) {
  const std::string signing = SigningLine();
  const std::string stub_without_version = "#!/bin/sh\n# a stub without a version block\n";
  struct Case {
    const char* what;
    bool installed;         // a stub is installed already (an older one)
    bool versioned;         // the published stub carries a version block (1.03)
    const char* announced;  // the server's latest stub version
    const char* refusal;    // the red line, or empty when the stub is installed
  } cases[] = {
      {"none installed, none announced", false, true, "", ""},
      {"announced as it carries", true, true, "1.03", ""},
      {"announced otherwise", true, true, "1.04",
       "utils\\vxm2stub.exe.new carries version \"1.03\", not the announced \"1.04\"; it is not "
       "installed."},
      {"none announced, no version", false, false, "",
       "utils\\vxm2stub.exe.new carries no version; it is not installed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteFile(pub_ + "/bin/vxm2stub",
                       c.versioned ? testing::Program({1, 0, 3, 0}) : stub_without_version);
    fs::remove_all(server_root_);
    Publish(signing +
            "[updater]\nprogram = \"bin/vxupdate\"\nstub = \"bin/vxm2stub\"\n"
            "stub_version = \"1.03\"\nengine = \"bin/Patchw32.dll\"\n"
            "[[updater.config]]\nlanguage = \"english\"\nfile = \"config.txt\"\n" +
            GameSection({"trees/1.10.1115"}));
    TrustPublisher();
    EditUpdaterInfo("lateststubversion", c.announced);
    InstallOwnFiles({1, 0, 1, 0});
    if (!c.installed) fs::remove(root_ + "/utils/vxm2stub.exe");
    const std::string before = Read("utils/vxm2stub.exe");
    testing::RecordingWindow window;

    EXPECT_TRUE(PatchUpdateAutopatcher(window, g_install.InstallFolder))
        << ::testing::PrintToString(window.texts());
    const bool refused = *c.refusal != '\0';
    if (refused) {
      EXPECT_TRUE(window.HasLine(c.refusal, kRed));
    }
    EXPECT_EQ(Read("utils/vxm2stub.exe"),
              refused ? before : testing::ReadFile(pub_ + "/bin/vxm2stub"));
    EXPECT_FALSE(Exists("utils/vxm2stub.exe.new"));
    EXPECT_EQ(Read("Patchw32.dll"), testing::ReadFile(pub_ + "/bin/Patchw32.dll"));
    EXPECT_EQ(Read("utils/updaterconfig.txt"), testing::ReadFile(pub_ + "/config.txt"));
    EXPECT_FALSE(window.HasLine(GetMessageText(2057), kRed));
  }
}

// What a failed expansion leaves is no updater, nor is a program cut short
// that a damaged package expanded to: either is deleted, and nobody restarts
// into it.
TEST_F(SelfUpdateTest, ANewUpdaterThatDidNotExpandWholeIsDeleted) {
  PublishRelease();
  const std::string program = testing::ReadFile(pub_ + "/bin/vxupdate");
  struct Case {
    const char* what;
    std::string package;
    const char* line;
  } cases[] = {
      {"damaged package", testing::ReadFile(Served("vxupdate.ne_")).substr(0, 20),
       "Failed to uncompress file: temp\\vxupdate.ne_"},
      {"a program cut short",
       szdd::Compress(program.substr(0, program.size() / 2),
                      szdd::CompressedNameFor("vxupdate.new").missing),
       "vxupdate.new is not a whole program with a version block; it is not installed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteFile(Served("vxupdate.ne_"), c.package);
    EditUpdaterInfo("vxupdate.ne_", GetDataChecksum(c.package));
    InstallOwnFiles({1, 0, 0, 0});
    testing::RecordingWindow window;
    EXPECT_TRUE(PatchUpdateAutopatcher(window, g_install.InstallFolder));
    EXPECT_TRUE(window.HasLine(c.line, kRed));
    EXPECT_FALSE(Exists("vxupdate.new"));
    EXPECT_TRUE(starts_.starts.empty());
  }
}

// The engine library is bound as the updater and the stub are: what its
// signed package expands to must be the library the signed information
// names, or it is not installed.
TEST_F(SelfUpdateTest, ASignedEngineMustExpandToTheBoundLibrary) {
  PublishRelease(SigningLine());
  TrustPublisher();
  Rebind(FileRole::kEngine, "patchw32.dll", "another engine library");
  EXPECT_TRUE(PatchUpdateAutopatcher(window_, g_install.InstallFolder));
  EXPECT_TRUE(window_.HasLine("Signature verified: patchw32.dl_", kYellow));
  EXPECT_TRUE(window_.HasLine(
      "Patchw32.dll is not the library that the signed update information names; it is not "
      "installed.",
      kRed));
  EXPECT_FALSE(Exists("Patchw32.dll"));
  EXPECT_FALSE(Exists("Patchw32.dll.new"));
  EXPECT_EQ(Read("utils/updaterconfig.txt"), testing::ReadFile(pub_ + "/config.txt"));
}

// A key setting that is no key trusts no information: nothing is known to be
// newer, so nothing is fetched.
TEST_F(SelfUpdateTest, KeySettingThatIsNoKeyTrustsNothing) {
  PublishRelease(SigningLine());
  env_.SetEnv("VXUPDATE_PUBLISHER_KEY", "not a key");
  EXPECT_TRUE(PatchUpdateAutopatcher(window_, g_install.InstallFolder));
  EXPECT_TRUE(window_.HasLine(
      "The update information vxm2_pc_autopatch.txt is refused: the publisher key setting is not "
      "64 hexadecimal digits.",
      kRed));
  for (const char* name : {"vxm2stub.ex_", "vxupdate.ne_", "patchw32.dl_", "_config"}) {
    EXPECT_FALSE(Requested(name)) << name;
  }
  EXPECT_TRUE(TempFiles().empty());
}

#if defined(VXM2STUB_EXE) && defined(VXTEST_UPDATER_OLD) && defined(VXTEST_UPDATER_NEW)

// The whole restart: the installed updater fetches a new one and execs the
// real stub, which replaces "vxupdate.exe" and starts it again with the
// result word and the start mode's option where the updater looks for them.
TEST_F(SelfUpdateTest, RealStubRestartsTheNewUpdater) {
  // The real programs must be in place before PublishRelease, which packs what it finds there.
  testing::WriteFile(pub_ + "/bin/vxupdate", testing::ReadFile(VXTEST_UPDATER_NEW));
  testing::WriteFile(pub_ + "/bin/vxm2stub", testing::ReadFile(VXM2STUB_EXE));
  PublishRelease();
  // Each recorded line is the program's own name, a bar and its arguments. In the second row the
  // option stands in the name's place, so after the restart it stays there and only "success"
  // follows the bar.
  struct Case {
    std::vector<std::string> argv;
    const char* first;
    const char* restarted;
  } cases[] = {
      {{"vxupdate.exe", "-auto"}, "vxupdate.exe|-auto", "vxupdate.exe|success -auto"},
      {{"-internal"}, "-internal|", "-internal|success"},
      {{"vxupdate.exe", "-launch"}, "vxupdate.exe|-launch", "vxupdate.exe|success -launch"},
      {{"vxupdate.exe"}, "vxupdate.exe|", "vxupdate.exe|success"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // The stub, engine and configuration copied below are the published ones, so only the updater
    // is out of date. Overwriting matters from the second case on, when the new updater is already
    // installed.
    fs::copy_file(VXTEST_UPDATER_OLD, root_ + "/vxupdate.exe",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(VXM2STUB_EXE, root_ + "/utils/vxm2stub.exe",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(pub_ + "/bin/Patchw32.dll", root_ + "/Patchw32.dll",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(pub_ + "/config.txt", root_ + "/utils/updaterconfig.txt",
                  fs::copy_options::overwrite_existing);
    fs::create_directories(root_ + "/logs");
    const std::string record = scratch_ + "/commands.txt";
    // The record must hold only this case's two lines, as it is compared as a whole.
    fs::remove(record);

    std::vector<std::string> env;
    // The child gets just these settings, read through the test's environment, plus the two added
    // below. A name that is not set is left out rather than passed empty.
    for (const char* name :
         {"PATH", "VXUPDATE_PATCH_HOST", "VXUPDATE_VERSION_PORT", "VXUPDATE_MACHINE_HIVE",
          "VXUPDATE_USER_HIVE", "VXUPDATE_LOCK_DIR", "HOME"}) {
      std::string value;
      if (env_.GetEnv(name, &value)) env.push_back(std::string(name) + "=" + value);
    }
    env.push_back("VXTEST_COMMAND_LOG=" + record);
    env.push_back("VXTEST_SELF_UPDATE=1");
    // These lists hold pointers into the strings of env and args, so both must be complete before
    // their addresses are taken and must outlive the spawn. A null pointer ends each list.
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = c.argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string program = root_ + "/vxupdate.exe";
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    // The stub and the new updater each take over the process by exec, so the process number stays
    // the same and one wait covers the whole chain. The status is that of the last program.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // Exactly two lines are allowed, so the new updater must not start yet another round.
    EXPECT_EQ(testing::ReadFile(record), std::string(c.first) + "\n" + c.restarted + "\n");
    EXPECT_EQ(Read("vxupdate.exe"), testing::ReadFile(VXTEST_UPDATER_NEW));
    EXPECT_EQ(Read("vxupdate.bak"), testing::ReadFile(VXTEST_UPDATER_OLD));
    EXPECT_FALSE(Exists("vxupdate.new"));
    EXPECT_NE(Read("logs/vxm2stubLog.txt").find("vxupdate.exe replaced by vxupdate.new"),
              std::string::npos);
  }
}

#endif

}  // namespace
}  // namespace vx
