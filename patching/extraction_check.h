// What an archive must not contain: the checks made on an archive's member
// list before anything is extracted, and the path rule for names that come
// from a server (archive members, INI update lines, shortcut manifests).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx {

struct ArchiveMember {
  std::string name;  // as the listing shows it (control characters as ^X)
  bool symlink = false;
};

// Reads UnZip's short member listing ("unzip -Z archive"). False when the
// listing does not hold exactly as many members as its header announces.
bool ParseMemberListing(const std::vector<std::string>& lines, std::vector<ArchiveMember>* members);

// True when a component of `path`, between either separator, is "..".
bool HasParentComponent(std::string_view path);

// True when `path` names something below the folder it is relative to: it does
// not start with a separator or a drive ("C:"), and no component, between
// either separator, is "..".
bool IsContainedRelativePath(std::string_view path);

// The first member that makes the archive unsafe to extract (a symbolic link,
// or a path that is not contained), or false when there is none.
bool FindRefusedMember(const std::vector<ArchiveMember>& members, std::string* offending);

}  // namespace vx
