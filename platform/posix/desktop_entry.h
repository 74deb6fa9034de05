// Desktop entries (the freedesktop.org "Desktop Entry Specification"), the
// shortcuts of the POSIX shell layer.
#pragma once

#include <string>
#include <vector>

namespace vx::platform::posix {

struct DesktopEntry {
  std::string name;               // shown in the menu or under the icon
  std::vector<std::string> exec;  // the program and its arguments, native paths
  std::string working_folder;     // native; empty: none
};

// The file's text. Values are escaped and the command quoted as the
// specification asks, so that no value can add a line or a field code. False
// when a text holds a control character, or the command is empty.
bool DesktopEntryText(const DesktopEntry& entry, std::string* text);

}  // namespace vx::platform::posix
