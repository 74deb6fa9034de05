// Paths as a patch stores them, and the case folding the target folder is searched with.
#pragma once

#include <string>
#include <string_view>

namespace vxpatch {

constexpr size_t kMaxPathLength = 1024;

// The '/' form of a path stored in a patch, or "" when the path is refused: it must be
// relative, '/' or '\' separated, without empty, "." or ".." components, without ':'
// (drive letters, streams) or control characters, at most kMaxPathLength bytes long and
// with components of at most 255 bytes.
std::string NormalPatchPath(std::string_view path);

// ASCII letters folded to lower case, as names are compared on the target.
std::string FoldCase(std::string_view text);

// "a/b/c" -> "a/b"; "c" -> "".
std::string_view ParentOf(std::string_view path);
std::string_view BaseName(std::string_view path);

}  // namespace vxpatch
