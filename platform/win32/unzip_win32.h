// The Win32 UnZip runner, for tests that need one with another program.
#pragma once

#include <memory>
#include <string>

#include "platform/unzip.h"

namespace vx::platform::win32 {

// A runner of the unzip.exe at `program` (game notation) instead of the one
// beside the running program.
std::unique_ptr<UnzipProgram> NewUnzipProgram(std::string program);

}  // namespace vx::platform::win32
