#include "platform/win32/services_win32.h"

namespace vx::platform::win32 {

void InstallServices() {
  InstallConnection();
  InstallNet();
  InstallEcho();
  InstallHttp();
  InstallCache();
  InstallFtp();
}

}  // namespace vx::platform::win32
