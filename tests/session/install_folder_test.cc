/*
 * Checks how the updater recognises its game folder and reconciles it with the Location value in
 * the registry. The first tests judge a folder by the files in it; the rest run
 * ResolveInstallFolder, which compares the program's own folder with Location and repairs the
 * value where it may. Its outcome has three parts that belong together: the returned bool, the
 * folder written out, and g_session.AbortRequested, which tells a final failure from a request to
 * look again.
 */
#include "session/install_folder.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "records/installation_context.h"
#include "records/session_flags.h"
#include "tests/support/updater_test.h"

namespace vx {
namespace {

using platform::Hive;
using platform::Reg;

class InstallFolderTest : public testing::UpdaterTest {
 protected:
  std::string Location() {
    std::string value;
    // A failed read leaves value empty, so the tests take "" to mean that Location is absent.
    Reg().ReadText(Hive::kLocalMachine, kGameKey, "Location", 259, &value);
    return value;
  }
};

TEST_F(InstallFolderTest, EditionTagComesFromTheExpansionFiles) {
  EXPECT_EQ(GetEditionTag(), "pc");
  Put("data/scripts_x1.zip", "x1");
  EXPECT_EQ(GetEditionTag(), "pcx1");
  // The x1 file is still there, so this also shows that the second expansion takes precedence over
  // the first.
  Put("data/2DA_X2.zip", "x2");  // any letter case, as on the game's own system
  EXPECT_EQ(GetEditionTag(), "pcx2");
}

TEST_F(InstallFolderTest, InstallationKindsFollowTheExecutablesPresent) {
  // An empty folder already counts as a server, since that kind is defined by missing executables.
  // The toolset launcher ends it, and vxm2.exe later ends the beta client kind although
  // vxclient.exe remains.
  EXPECT_TRUE(IsServerInstallFolder());
  EXPECT_FALSE(IsBetaClientFolder());
  Put("vxclient.exe", "MZ");
  EXPECT_TRUE(IsBetaClientFolder());
  Put("vxm2toolsetlauncher.exe", "MZ");
  EXPECT_FALSE(IsServerInstallFolder());
  Put("vxm2.exe", "MZ");
  EXPECT_FALSE(IsBetaClientFolder());
}

TEST_F(InstallFolderTest, GameFilesNeedDataMainExecutableAndTalkTable) {
  EXPECT_FALSE(HasGameFiles(root_));
  EXPECT_TRUE(window_.lines().empty());  // the missing-executable line is debug-only
  g_session.DebugMode = true;
  MakeGameFolder();
  EXPECT_TRUE(HasGameFiles(root_));
  // A trailing backslash on the folder must not spoil the file names built from it.
  EXPECT_TRUE(HasGameFiles(root_ + "\\"));
  std::filesystem::remove(root_ + "/dialog.tlk");
  EXPECT_FALSE(HasGameFiles(root_));
  std::filesystem::remove(root_ + "/vxm2main.exe");
  EXPECT_FALSE(HasGameFiles(root_));
  EXPECT_TRUE(window_.HasLine("Failed to find main executable", kRed));
  // A beta client's main executable is the client.
  Put("dialog.tlk", "TLK V3.0\0\0\0\0");
  Put("vxclient.exe", "MZ");
  // vxm2main.exe was removed above, so only the client can satisfy the check for a main executable
  // now.
  g_install.BetaClient = true;
  EXPECT_TRUE(HasGameFiles(root_));
}

TEST_F(InstallFolderTest, ServerInstallationIsAlwaysTheOwnFolder) {
  g_install.ServerInstall = true;
  std::string folder;
  // The folder has no game files and Location is absent, yet the call succeeds: a server skips
  // both checks.
  EXPECT_TRUE(ResolveInstallFolder(&folder, false, false));
  EXPECT_EQ(folder, root_);
  EXPECT_EQ(Location(), "");  // neither read nor written
}

TEST_F(InstallFolderTest, MatchingLocationIsKept) {
  MakeGameFolder();
  Reg().WriteText(Hive::kLocalMachine, kGameKey, "Location", root_);
  std::string folder;
  EXPECT_TRUE(ResolveInstallFolder(&folder, true, false));
  EXPECT_EQ(folder, root_);
  EXPECT_TRUE(window_.lines().empty());
}

TEST_F(InstallFolderTest, LocationDifferingOnlyInCaseIsRewritten) {
  MakeGameFolder();
  g_session.DebugMode = true;
  std::string upper = root_;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  Reg().WriteText(Hive::kLocalMachine, kGameKey, "Location", upper);
  std::string folder;
  // A value that exists but differs is corrected within the same call and returns true, unlike a
  // missing one, which returns false after its repair.
  EXPECT_TRUE(ResolveInstallFolder(&folder, true, false));
  EXPECT_EQ(folder, root_);
  EXPECT_EQ(Location(), root_);
  EXPECT_TRUE(window_.HasLine("Running autopatcher from: " + root_, kRed));
  EXPECT_TRUE(window_.HasLine("Registry path: " + upper, kRed));
}

TEST_F(InstallFolderTest, MissingLocationIsRecreatedAndTheCallerReadsAgain) {
  MakeGameFolder();
  std::string folder;
  EXPECT_FALSE(ResolveInstallFolder(&folder, true, false));
  EXPECT_EQ(folder, root_);
  EXPECT_EQ(Location(), root_);
  EXPECT_TRUE(window_.HasLine(
      "SOFTWARE\\Corvane\\VXM 2\\Vexmoor\\Location registry value not found", kRed));
  EXPECT_TRUE(window_.HasLine("Recreating missing registry information.", kWhite));
  // False without an abort means that the value was repaired and the caller should call again; the
  // second call below then succeeds.
  EXPECT_FALSE(g_session.AbortRequested);
  EXPECT_TRUE(ResolveInstallFolder(&folder, true, false));
}

TEST_F(InstallFolderTest, AnUnwritableRegistryAbortsTheSession) {
  MakeGameFolder();
  Reg().WriteText(Hive::kLocalMachine, kGameKey, "Location", "/elsewhere");
  // Must come after the write above, which needs the same hive file to be writable.
  files_.SetReadOnly(scratch_ + "/machine.sqlite");
  g_session.DebugMode = true;
  std::string folder;
  EXPECT_FALSE(ResolveInstallFolder(&folder, true, false));
  EXPECT_TRUE(g_session.AbortRequested);
  EXPECT_TRUE(window_.HasLine(
      "Run path differs from registry path. Couldn't update path info in registry", kRed));
}

TEST_F(InstallFolderTest, WithoutGameFilesOrRepairTheGameIsNotInstalled) {
  std::string folder = "unchanged";
  EXPECT_FALSE(ResolveInstallFolder(&folder, true, false));
  EXPECT_TRUE(window_.HasLine("The game is not installed. You must install the game!", kRed));
  EXPECT_TRUE(g_session.AbortRequested);

  MakeGameFolder();
  // Cleared by hand because the first call set it; otherwise the check below could not tell
  // whether the quiet call did.
  g_session.AbortRequested = false;
  EXPECT_FALSE(ResolveInstallFolder(&folder, /*allowRepair=*/false, /*quiet=*/true));
  EXPECT_FALSE(g_session.AbortRequested);  // the log's own lookup never stops a session
  EXPECT_EQ(window_.lines().size(), 1u);   // quiet added nothing
}

TEST_F(InstallFolderTest, NoOwnPathMeansNoFolder) {
  SetOwnPath("");
  std::string folder = "unchanged";
  EXPECT_FALSE(ResolveInstallFolder(&folder, true, false));
  // On this failure the output is left as it was, so a caller has to test the result before using
  // the folder.
  EXPECT_EQ(folder, "unchanged");
}

}  // namespace
}  // namespace vx
