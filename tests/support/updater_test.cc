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

namespace {

std::string MakeTempFolder(const char* tag) {
  std::string pattern = (fs::temp_directory_path() / (std::string("vxtest-") + tag + "-XXXXXX"));
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) std::abort();
  return buffer.data();
}

}  // namespace

int Shell(const std::string& command) {
  int status = std::system(command.c_str());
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
  root_ = MakeTempFolder("game");
  scratch_ = MakeTempFolder("scratch");
  char cwd[4096];
  old_cwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
  ASSERT_EQ(chdir(root_.c_str()), 0);
  env_.SetEnv("VXUPDATE_MACHINE_HIVE", scratch_ + "/machine.sqlite");
  env_.SetEnv("VXUPDATE_USER_HIVE", scratch_ + "/user.sqlite");
  env_.SetEnv("VXUPDATE_LOCK_DIR", scratch_ + "/locks");
  env_.SetEnv("HOME", scratch_);
  ResetRecords();
  files_.SetModulePath(OwnPathInGame());
}

void UpdaterTest::TearDown() {
  ResetRecords();
  if (chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_cwd_;
  std::error_code ignored;
  // Read-only files and folders must not stop the clean-up.
  for (const std::string& folder : {root_, scratch_}) {
    Shell("chmod -R u+rwx '" + folder + "' 2>/dev/null");
    fs::remove_all(folder, ignored);
  }
}

void UpdaterTest::Put(const std::string& relative, const std::string& contents) {
  fs::path path = fs::path(root_) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string UpdaterTest::Read(const std::string& relative) const {
  std::ifstream in(fs::path(root_) / relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool UpdaterTest::Exists(const std::string& relative) const {
  return fs::exists(fs::path(root_) / relative);
}

void UpdaterTest::MakeGameFolder(int language) {
  fs::create_directories(fs::path(root_) / "data");
  Put("vxm2main.exe", "MZ game");
  Put("vxm2.exe", "MZ launcher");
  std::string talk = "TLK V3.0";
  for (int i = 0; i < 4; ++i) talk.push_back(static_cast<char>((language >> (8 * i)) & 0xFF));
  talk += "rest of the talk table";
  Put("dialog.tlk", talk);
}

void UpdaterTest::SetOwnPath(const std::string& path) { files_.SetModulePath(path); }

}  // namespace vx::testing
