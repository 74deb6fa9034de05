// The POSIX UnZip runner, for tests that need one with another search path.
#pragma once

#include <memory>
#include <string>

#include "platform/unzip.h"

namespace vx::platform::posix {

// A runner that looks for "unzip" in the folders of `search_path` (a PATH-style
// list) instead of $PATH.
std::unique_ptr<UnzipProgram> NewUnzipProgram(std::string search_path);

}  // namespace vx::platform::posix
