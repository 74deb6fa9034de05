// The fixture of the updater's tests. It owns the one reset of everything
// process-wide: a fresh temporary game folder as the current folder, an
// environment of the test's own (registry hives, lock files and home in a
// scratch folder), the process-wide records and the session controls back at
// their start, no log file lookup, a fault-injecting file system and a
// recording window installed. Fakes that a test adds install themselves on
// top and put back what they replaced when they go.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/fault_files.h"
#include "tests/support/forwarding_system.h"
#include "tests/support/recording_window.h"
#include "tests/support/scratch_folder.h"

namespace vx::testing {

class UpdaterTest : public ScratchFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A complete minimal game folder: data\, vxm2main.exe, dialog.tlk (language), vxm2.exe.
  void MakeGameFolder(int language = 0);
  // Pretends that the updater's executable lies at `path` (default: game folder).
  void SetOwnPath(const std::string& path);
  std::string OwnPathInGame() const { return root_ + "/vxupdate.exe"; }

  // root_ is the game folder.
  std::string scratch_;  // a second temporary folder outside the game folder
  // Declared in the order they install themselves; each wraps the one before.
  EnvironmentSystem env_;
  FaultFileSystem files_;
  RecordingWindow window_;
};

// Runs a shell command; returns its exit status.
int Shell(const std::string& command);

}  // namespace vx::testing
