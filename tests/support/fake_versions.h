// Version blocks for tests that need executables of given versions without
// building real ones: each file name (any case) maps to a block.
#pragma once

#include <map>
#include <string>

#include "platform/version_resource.h"

namespace vx::testing {

// Installed for its lifetime.
class FakeVersions : public platform::VersionResources {
 public:
  struct Block {
    platform::FixedFileVersion fixed;
    std::string file_version;   // "FileVersion" of 040904B0
    std::string private_build;  // "PrivateBuild" of 040904B0
  };
  // The game executable's strings, e.g. Game("vxm2main.exe", "1.21", "1549").
  void Game(const std::string& file, const std::string& release, const std::string& build);
  // A fixed version a.b.c.d only.
  void Fixed(const std::string& file, uint16_t a, uint16_t b, uint16_t c, uint16_t d);

  bool QueryFixedVersion(std::string_view file, platform::FixedFileVersion* out) override;
  bool QueryTranslation(std::string_view file, uint16_t* language, uint16_t* code_page) override;
  bool QueryString(std::string_view file, std::string_view path, std::string* value) override;
  // A file with a block counts as a whole program.
  bool IsCompleteProgram(std::string_view file) override { return Find(file) != nullptr; }

 private:
  platform::ScopedService<platform::VersionResources> installed_{platform::VersionsSlot(), this};
  const Block* Find(std::string_view file) const;
  std::map<std::string, Block> blocks_;
};

}  // namespace vx::testing
