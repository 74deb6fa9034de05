// What a release is checked for before anything is built: everything that
// reading the named files can tell (the versions in the updater's programs,
// its configuration files and the game trees, the trees' editions and their
// order, the version lookup table, the names in the patch archives, the
// optional packages' key files, the zips given as they are, the secret key
// file), so that every problem is reported at once and no patch is built for
// a release that cannot be published.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/publish/description.h"
#include "tools/publish/zip_writer.h"

namespace vx::publish {

// One row of the version lookup table: a tree's release and where it was named.
struct LookupRow {
  std::string release;
  std::string origin;
};

// What the check read from the files, for the build.
struct ReleaseFacts {
  std::string updater_version, stub_version;
  std::vector<std::string> config_versions;             // per updater.config
  std::vector<std::vector<std::string>> game_versions;  // per game, per version
  std::map<std::string, LookupRow> lookup;              // identification -> row
  std::vector<std::string> warnings;                    // for the release's log
};

// Checks the files that `description` names; adds every problem found. A
// file that does not exist is passed over (the description's reader reports it).
void CheckReleaseFiles(const ReleaseDescription& description, ReleaseFacts* facts,
                       Problems* problems);

// Reads the description and checks it and its files, all in one pass: false
// with every problem, in line order, in *error.
bool PrepareRelease(const std::string& path, ReleaseDescription* description, ReleaseFacts* facts,
                    std::string* error);

// A file that the patch leading to `to` carries flat into the game folder,
// besides the engine's patch file and the 2DA sources' zip.
struct ArchiveFile {
  ZipMember member;
  std::string what;  // how problems name it
};

// The loose and instruction files of the patch leading to `to`; adds a
// problem for each name that the updater would take for another file or
// that two files share.
std::vector<ArchiveFile> PatchArchiveFiles(const GameVersion& to, const std::string& patch_file,
                                           Problems* problems);

}  // namespace vx::publish
