// Paths as a patch stores them, the case folding the target folder is searched with,
// and the names the engine keeps for its own files in a target folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vxpatch {

constexpr size_t kMaxPathLength = 1024;
constexpr size_t kMaxPathDepth = 64;  // components

// The '/' form of a path stored in a patch, or "" when the path is refused: it must be
// relative, '/' or '\' separated, without empty, "." or ".." components, without ':'
// (drive letters, streams) or control characters, at most kMaxPathLength bytes long,
// with at most kMaxPathDepth components of at most 255 bytes each.
std::string NormalPatchPath(std::string_view path);

// ASCII letters folded to lower case, as names are compared on the target.
std::string FoldCase(std::string_view text);

// "a/b/c" -> "a/b"; "c" -> "".
std::string_view ParentOf(std::string_view path);
std::string_view BaseName(std::string_view path);

// What an apply creates in a target folder: the journal and the lock in the folder
// itself, and beside each file it writes or removes a new file or a backup named
// ".vxp<16 hex digits>-<entry number>.new" or ".old" (a work file).
constexpr char kJournalName[] = ".vxpatch.journal";
constexpr char kLockName[] = ".vxpatch.lock";
std::string WorkFileName(std::string_view token, size_t entry, bool backup);

// Whether `name` (one component) is one of those names or of that pattern, compared
// as the target's names are (ASCII letters folded). No patch may name such a file or
// a path through one, in any folder.
bool IsEngineName(std::string_view name);
bool IsWorkFileName(std::string_view name, bool backup);
// The token and entry number of a work file name exactly as WorkFileName writes it
// (lower case, no leading zeros); false for any other name.
bool ParseWorkFileName(std::string_view name, bool backup, std::string* token, uint64_t* entry);
// Whether any component of a '/' path is an engine name.
bool NamesEngineFile(std::string_view path);

}  // namespace vxpatch
