// Material for the publisher toolkit's tests: game trees whose executables
// carry real version blocks (written by the PE writer), the updater's own
// programs, and release descriptions over them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/updater_test.h"
#include "tools/pe/pe_writer.h"
#include "tools/publish/description.h"
#include "tools/publish/release.h"

namespace vx::testing {

inline void WriteFile(const std::filesystem::path& path, const std::string& contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file below `folder`, by relative path, with its contents.
inline std::map<std::string, std::string> TreeContents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[entry.path().lexically_relative(folder).generic_string()] = ReadFile(entry.path());
    }
  }
  return files;
}

// A program image with a fixed file version a.b.c.d and optional strings.
inline std::string Program(std::array<uint16_t, 4> fixed,
                           std::vector<std::pair<std::string, std::string>> strings = {},
                           bool dll = false) {
  pe::VersionInfo info;
  info.file_version = info.product_version = fixed;
  info.dll = dll;
  info.strings = std::move(strings);
  pe::ImageOptions options;
  options.dll = dll;
  return pe::BuildPeImage(options, pe::BuildVersionBlock(info));
}

// A deterministic pseudo-random block, different for each seed.
inline std::string Noise(size_t size, uint32_t seed) {
  std::string data(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return data;
}

class PublishTest : public UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    pub_ = scratch_ + "/pub";
    std::filesystem::create_directories(pub_);
    WriteFile(pub_ + "/bin/vxupdate", Program({1, 0, 1, 0}));
    WriteFile(pub_ + "/bin/vxm2stub", Program({1, 0, 3, 0}));
    WriteFile(pub_ + "/bin/Patchw32.dll", "the engine library " + Noise(3000, 9));
    WriteFile(pub_ + "/config.txt", "[Links]\nVersion = 1.2\n");
  }

  // A pcx1 installation tree of release.build: game executable and toolset
  // library with their version blocks, and data that changes with the build.
  std::string MakeTree(const std::string& release, const std::string& build,
                       const std::map<std::string, std::string>& extra = {}) {
    const std::string tree = pub_ + "/trees/" + release + "." + build;
    uint16_t number = static_cast<uint16_t>(std::stoi(build));
    WriteFile(tree + "/vxm2main.exe",
              Program({1, 0, 0, 0}, {{"FileVersion", release}, {"PrivateBuild", build}}));
    WriteFile(tree + "/VXM2Toolset.dll", Program({1, 1, number, 0}, {}, true));
    WriteFile(tree + "/vxm2.exe", "the launcher");
    WriteFile(tree + "/dialog.tlk", "TLK V3.0" + std::string(4, '\0') + "talk table");
    WriteFile(tree + "/data/scripts_x1.zip", "expansion one");
    WriteFile(tree + "/data/common.bin", Noise(50000, 1) + build + Noise(20000, number));
    WriteFile(tree + "/modules/m" + build + ".mod", Noise(4000, number + 7));
    for (const auto& [name, contents] : extra) WriteFile(tree + "/" + name, contents);
    return tree;
  }

  // The [updater] part of a description over the fixture's programs.
  static std::string UpdaterSection() {
    return "[updater]\n"
           "program = \"bin/vxupdate\"\n"
           "stub = \"bin/vxm2stub\"\n"
           "engine = \"bin/Patchw32.dll\"\n"
           "[[updater.config]]\n"
           "language = \"english\"\n"
           "file = \"config.txt\"\n";
  }

  // A pcx1 english game line over trees, oldest first.
  static std::string GameSection(const std::vector<std::string>& trees) {
    std::string text = "[[game]]\nedition = \"pcx1\"\nlanguage = \"english\"\n";
    for (const std::string& tree : trees) {
      text += "[[game.version]]\ntree = \"" + tree + "\"\n";
    }
    return text;
  }

  std::string WriteDescription(const std::string& text, const std::string& name = "release.toml") {
    WriteFile(pub_ + "/" + name, text);
    return pub_ + "/" + name;
  }

  bool Load(const std::string& text, publish::ReleaseDescription* description, std::string* error) {
    return publish::LoadReleaseDescription(WriteDescription(text), description, error);
  }

  // Loads and builds; the log lines are kept in log_.
  bool Release(const std::string& text, const std::string& output, std::string* error) {
    publish::ReleaseDescription description;
    if (!Load(text, &description, error)) return false;
    publish::ReleaseOptions options;
    options.threads = 2;
    options.log = [this](std::string_view line) { log_.emplace_back(line); };
    return publish::BuildRelease(description, output, options, error);
  }

  std::string pub_;
  std::vector<std::string> log_;
};

}  // namespace vx::testing
