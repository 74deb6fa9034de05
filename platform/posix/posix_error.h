// Turning errno values into the results the platform interfaces promise.
#pragma once

#include "platform/files.h"

namespace vx::platform::posix {

// The file-exception cause that matches an errno value of a failed open.
FileErrorCause CauseFromErrno(int error);

}  // namespace vx::platform::posix
