#include "platform/win32/services_win32.h"

namespace vx::platform::win32 {

void InstallServices() {}

}  // namespace vx::platform::win32
