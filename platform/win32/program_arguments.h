// The argument vector of a Windows program, in UTF-8 whatever the ANSI code
// page: the C runtime's argv holds the command line in the ANSI code page,
// which cannot hold every name a game folder or a switch may carry.
#pragma once

#include <string>
#include <vector>

namespace vx::platform::win32 {

// The process's command line split as the C runtime splits it
// (CommandLineToArgvW), argument 0 included, each converted to UTF-8.
std::vector<std::string> ProgramArguments();

}  // namespace vx::platform::win32
