#include "platform/win32/services_win32.h"

#include "platform/common/services_common.h"

namespace vx::platform::win32 {

// In the order of the POSIX list.
void InstallServices() {
  InstallSys();
  InstallFiles();
  InstallRunnable();
  InstallReg();
  common::InstallIni();
  InstallDigest();
  common::InstallSignatures();
  InstallVersions();
  InstallLz();
  InstallUnzip();
  common::InstallZipDirectory();
  InstallStaging();
  InstallShell();
  InstallLibraries();
  InstallConnection();
  InstallNet();
  InstallEcho();
  InstallHttp();
  InstallCache();
  InstallFtp();
  InstallTerminal();
}

}  // namespace vx::platform::win32
