// Win32 error codes turned into what the platform interfaces promise, in one
// place for every service of this layer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace vx::platform::win32 {

// The file-exception cause that matches the error of a failed open.
FileErrorCause CauseFromError(uint32_t error);

// The system's own message for an error, without its line break, led by its
// number ("error 193: ..."), for logs.
std::string ErrorText(uint32_t error);

}  // namespace vx::platform::win32
