// What the updater would find in an installed game tree: its edition, its
// game version and the identification the version lookup table is keyed by.
// Read the way the updater reads an installation, names without regard to case.
#pragma once

#include <string>

namespace vx::publish {

struct TreeFacts {
  std::string edition;         // pc, pcx1 or pcx2, from the expansion files in "data"
  std::string executable;      // the game executable read ("vxm2main.exe" or "vxm2server.exe")
  std::string game_version;    // release + "." + build; empty when the executable has none
  std::string release;         // the release part (1.10 of 1.10.1115)
  std::string identification;  // build + " " + toolset version; empty without both
};

TreeFacts ReadTreeFacts(const std::string& tree);

// The path of `relative` ("data/scripts_x1.zip") below `folder`, each
// component matched without regard to case; empty when it does not exist.
std::string FindInTree(const std::string& folder, const std::string& relative);

}  // namespace vx::publish
