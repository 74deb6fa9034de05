// Zip archives of the release, written so that the same input gives the same
// bytes: members sorted by name, every member deflated (the updater lists
// only inflated members, so a stored one would never be installed), and fixed
// times and attributes. Built on libzip.
#pragma once

#include <string>
#include <vector>

namespace vx::publish {

struct ZipMember {
  std::string name;  // in the archive, "/" between folders
  std::string file;  // the file whose contents it holds
};

// Writes the archive `path` (replacing it). Names must be unique. False with
// *error set on failure.
bool WriteZip(const std::string& path, std::vector<ZipMember> members, std::string* error);

// The members for every file below `folder`, named by their path within it.
// False with *error set when the folder cannot be listed or holds something
// that is neither file nor folder.
bool FolderMembers(const std::string& folder, std::vector<ZipMember>* members, std::string* error);

// True when `archive` opens as a zip archive; false with *error set otherwise.
bool CheckZip(const std::string& archive, std::string* error);

// The contents of the member of `archive` whose name equals `name` without
// regard to case (the game's file system ignores case). False when the
// archive cannot be read or has no such member.
bool ReadZipMember(const std::string& archive, const std::string& name, std::string* contents,
                   std::string* error);

}  // namespace vx::publish
