// Tests of what a patch changes in the game's documents folder (the XDG
// documents folder of the fixture's home, + "/Vexmoor 2").
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/ini.h"
#include "tests/support/updater_test.h"

namespace vx::testing {

class DocumentsTest : public UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    docs_ = scratch_ + "/Documents/Vexmoor 2";
    std::filesystem::create_directories(docs_);
  }
  void PutDoc(const std::string& name, const std::string& text) {
    std::ofstream(docs_ + "/" + name, std::ios::binary) << text;
  }
  std::string ReadDoc(const std::string& name) {
    std::string text;
    platform::ReadWholeFile(docs_ + "/" + name, &text);
    return text;
  }
  // The INI value as the game reads it, "(missing)" when it is not there.
  std::string Value(const std::string& file, const std::string& section, const std::string& key) {
    return platform::Ini().ReadString(docs_ + "/" + file, section, key, "(missing)", 259);
  }
  std::string docs_;
};

}  // namespace vx::testing
