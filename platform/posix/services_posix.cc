/*
 * Runs the separate service installers one after another on the calling thread; a newly added
 * service needs its own call in this list.
 */
#include "platform/posix/services_posix.h"

namespace vx::platform::posix {

void InstallServices() {
  InstallSys();
  InstallFiles();
  InstallRunnable();
  InstallReg();
  InstallIni();
  InstallDigest();
  InstallSignatures();
  InstallVersions();
  InstallLz();
  InstallUnzip();
  InstallShell();
  InstallLibraries();
  InstallConnection();
  InstallNet();
  InstallEcho();
  InstallHttp();
  InstallCache();
  InstallFtp();
}

}  // namespace vx::platform::posix
