// The updater with its skinned window on Windows.
#pragma once

#include <string_view>

namespace vx::ui {

// Runs the updater in the Win32 window, then ends the process with its exit
// code (platform::System::ExitProcessNow): it does not return. `arg0` and
// `tail` are the command line as the entry read it.
int RunWin32Updater(std::string_view arg0, std::string_view tail);

}  // namespace vx::ui
