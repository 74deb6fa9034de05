// What an archive must not contain: the checks made on an archive's member
// listing and on its zip directory before anything is extracted, and the path
// rule for names that come from a server (archive members, INI update lines,
// shortcut manifests).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/zip_directory.h"

namespace vx {

// The folder, inside the destination, that an archive is extracted into
// before what it wrote is checked and moved into place. No member may name it.
inline constexpr std::string_view kStagingFolderName = ".vxunzip-staging";

struct ArchiveMember {
  std::string name;  // as the listing shows it (control characters as ^X)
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

// True when `name` stays inside the folder it is joined to as a single name:
// not empty, not "." or "..", no separator, no drive. Names from a server's
// texts, a catalogue, the registry or a folder listing are checked with it
// before they become paths.
bool IsPlainFileName(std::string_view name);

// The first member whose listed path is not contained, or false when there is none.
bool FindRefusedMember(const std::vector<ArchiveMember>& members, std::string* offending);

// True when the entry is a symbolic link by any account that a zip maker
// gives: a link type in the Unix half of its external attributes, whatever
// system made it (UnZip makes links of those from VMS, Atari, BeOS, AtheOS
// and, when the DOS half agrees, FAT, besides Unix); an ASi Unix extra field
// (0x756e) with a link type or a link target; or a PKWARE Unix extra field
// (0x000d) that carries a link target or device numbers.
bool IsLinkEntry(const platform::ZipEntry& entry);

// The first entry of the zip directory that makes the archive unsafe to
// extract (a link, a path that is not contained, or a path through the
// staging folder's name), with its name as the listing would show it; false
// when there is none.
bool FindRefusedEntry(const std::vector<platform::ZipEntry>& entries, std::string* offending);

}  // namespace vx
