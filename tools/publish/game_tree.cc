/*
 * Works out what an installed game tree holds from marker files and from version data in its
 * executables and toolset library. Each path is resolved by the case-blind lookup, whose empty
 * result means missing. A tree that lacks a binary therefore leaves the version facts empty
 * instead of failing, while the edition and executable name are set regardless.
 */
#include "tools/publish/game_tree.h"

#include <filesystem>

#include "metadata/info_text.h"
#include "metadata/versions.h"

namespace vx::publish {
namespace fs = std::filesystem;

// An exact name wins at each level, so a folder is listed only when the case differs or the name
// is missing.
std::string FindInTree(const std::string& folder, const std::string& relative) {
  fs::path current = folder;
  std::error_code ec;
  for (const fs::path& component : fs::path(relative)) {
    fs::path exact = current / component;
    if (fs::exists(exact, ec)) {
      current = exact;
      continue;
    }
    const std::string wanted = LowerInfoText(component.string());
    fs::path found;
    // A folder that cannot be listed sets ec, which ends the loop and counts as not found.
    for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
      if (LowerInfoText(it->path().filename().string()) == wanted) {
        found = it->path();
        break;
      }
    }
    if (found.empty()) return "";
    current = found;
  }
  return current.string();
}

TreeFacts ReadTreeFacts(const std::string& tree) {
  TreeFacts facts;
  auto has = [&tree](const char* name) { return !FindInTree(tree, name).empty(); };
  // The later expansion is tested first, so a tree holding both sets of files is pcx2.
  facts.edition = has("data/scripts_x2.zip") || has("data/2DA_x2.zip") ? "pcx2"
                  : has("data/scripts_x1.zip")                         ? "pcx1"
                                                                       : "pc";
  // A server installation has neither the game's launcher nor the toolset's.
  bool server = !has("vxm2.exe") && !has("vxm2toolsetlauncher.exe");
  facts.executable = server ? "vxm2server.exe" : "vxm2main.exe";

  std::string executable = FindInTree(tree, facts.executable);
  std::string release, build;
  if (!executable.empty()) {
    GetFileVersionString(executable, &release);
    GetPrivateBuild(executable, &build);
  }
  if (!release.empty() && !build.empty()) {
    // A release text with a comma is replaced according to the build: build 788 gives 1.00.788,
    // any other build 1.01 and that build.
    if (release.find(',') != std::string::npos) release = build == "788" ? "1.00" : "1.01";
    facts.release = release;
    facts.game_version = release + "." + build;
  }

  // The identification always comes from the main executable, as the updater's does.
  std::string main = FindInTree(tree, "vxm2main.exe");
  std::string toolset = FindInTree(tree, "VXM2Toolset.dll");
  std::string main_build, full;
  if (!main.empty()) GetPrivateBuild(main, &main_build);
  if (!toolset.empty()) GetFullFileVersion(toolset, &full);
  if (!main_build.empty() && !full.empty()) facts.identification = main_build + " " + full;
  return facts;
}

}  // namespace vx::publish
