#include "platform/posix/services_posix.h"

#include "platform/common/services_common.h"

namespace vx::platform::posix {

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

}  // namespace vx::platform::posix
