// Windows programs among POSIX files: recognised by the "MZ" that begins every
// Windows executable, so that they can be started through the runner setting.
#pragma once

#include <string>

namespace vx::platform::posix {

// True when the file at the native path can be read and begins with "MZ".
bool IsWindowsExecutable(const std::string& native);

}  // namespace vx::platform::posix
