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

// The code page a name of the command comes in: the updater passes the folder in the
// OEM code page and the patch file in the ANSI one.
enum class CodePage { kOem, kAnsi };

// A name of the command as the system's disk takes it. On POSIX, where both code pages
// are UTF-8: '\' becomes '/', and each component that does not exist with its exact
// name is looked up without regard to case in its folder. On Windows, whose file
// system takes both separators and any case itself: the name in UTF-8.
std::string ResolveGamePath(std::string_view path, CodePage code_page = CodePage::kAnsi);

}  // namespace vxpatch
