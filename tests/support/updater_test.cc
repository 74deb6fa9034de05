/*
 * Builds an updater test's surroundings in layers: the base fixture's game folder, a scratch
 * folder that the environment variables point into, clean process-wide records, and last the faked
 * module path. TearDown resets the records again while both folders still exist, then removes them
 * in reverse order.
 */
#include "tests/support/updater_test.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "diagnostics/log.h"
#include "metadata/update_info.h"
#include "network/signed_files.h"
#include "network/version_query.h"
#include "patching/extraction.h"
#include "patching/patch_engine.h"
#include "records/installation_context.h"
#include "records/session_flags.h"
#include "session/launch.h"
#include "session/session_controls.h"
#include "session/update_session.h"

namespace vx::testing {
namespace fs = std::filesystem;

int Shell(const std::string& command) {
  int status = std::system(command.c_str());
  // A command that a signal ended, or that could not be started at all, has no exit status and
  // gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Every process-wide record back to its state at process start.
void ResetRecords() {
  ResetSessionFlags();
  ResetInstallationContext();
  ResetUpdateInfo();
  ResetVersionReplies();
  StartSignedSession();
  ResetPatchProgress();
  ResetSessionControls();
  ResetSessionStatus();
  ResetLaunchState();
  g_LinksNeedRefresh = false;
  SetLogFolderLookup(nullptr);
  g_ExtractedFiles.clear();
}

}  // namespace

void UpdaterTest::SetUp() {
  // Must come first: it sets root_, which OwnPathInGame() reads below.
  ScratchFolderTest::SetUp();
  scratch_ = NewTempFolder("scratch");
  env_.SetEnv("VXUPDATE_MACHINE_HIVE", scratch_ + "/machine.sqlite");
  env_.SetEnv("VXUPDATE_USER_HIVE", scratch_ + "/user.sqlite");
  env_.SetEnv("VXUPDATE_LOCK_DIR", scratch_ + "/locks");
  env_.SetEnv("HOME", scratch_);
  ResetRecords();
  files_.SetModulePath(OwnPathInGame());
}

void UpdaterTest::TearDown() {
  // Reset here as well as in SetUp, so a later test in this process that doesn't use the fixture
  // finds no leftovers.
  ResetRecords();
  RemoveFolder(scratch_);
  ScratchFolderTest::TearDown();
}

void UpdaterTest::MakeGameFolder(int language) {
  fs::create_directories(fs::path(root_) / "data");
  Put("vxm2main.exe", "MZ game");
  Put("vxm2.exe", "MZ launcher");
  std::string talk = "TLK V3.0";
  // The language follows the eight-byte header as four bytes, lowest first: 258 becomes 02 01 00
  // 00 at offsets 8 to 11.
  for (int i = 0; i < 4; ++i) talk.push_back(static_cast<char>((language >> (8 * i)) & 0xFF));
  talk += "rest of the talk table";
  Put("dialog.tlk", talk);
}

void UpdaterTest::SetOwnPath(const std::string& path) { files_.SetModulePath(path); }

}  // namespace vx::testing
