// The command text of the entry point: "\"<target folder>\" \"<patch file>\" -u ".
#pragma once

#include <string>
#include <string_view>

#include "vxpatch/errors.h"

namespace vxpatch {

struct Command {
  std::string target;     // as given, game notation
  std::string patch;      // as given, game notation
  bool skip_new = false;  // -u
};

// Blank-separated words: a word that starts with a double quote runs to the next one
// (no escapes); a word that starts with '-' is an option; any other word is a name.
// Exactly two names, target first. Options in any case. Fails with 1 otherwise.
Status ParseCommand(std::string_view text, Command* command);

// A name of the command (UTF-8, on every system) as the system's disk takes it. On
// POSIX: '\' becomes '/', and each component that does not exist with its exact name
// is looked up without regard to case in its folder. On Windows, whose file system
// takes both separators and any case itself: the name as it is, or "" (a name that is
// missing) when it is not UTF-8.
std::string ResolveGamePath(std::string_view path);

}  // namespace vxpatch
