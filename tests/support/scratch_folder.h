// The smallest fixture of the platform tests that both the POSIX and the
// Windows test programs build: a fresh temporary folder as the current
// folder for each test, and helpers that read and write below it without
// going through the platform layer under test.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vx::testing {

class ScratchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new, empty folder below the system's temporary folder.
  static std::string NewTempFolder(const std::string& tag);
  // Removes a folder and everything below it, read-only entries included.
  static void RemoveFolder(const std::string& folder);

  // Writes a file below the folder (parents created), '/' between components.
  void Put(const std::string& relative, const std::string& contents);
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

  std::string root_;  // the folder, native path without trailing separator

 private:
  std::string old_cwd_;
};

}  // namespace vx::testing
