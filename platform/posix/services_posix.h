// The POSIX implementations of the platform services, installed into their
// slots by a program at start.
#pragma once

namespace vx::platform::posix {

// Installs every POSIX service. Call once at program start, before any other
// thread runs; the instances live as long as the process.
void InstallServices();

// One service each; InstallServices calls them all, and those of
// platform/common/services_common.h.
void InstallConnection();
void InstallDigest();
void InstallFiles();
void InstallFtp();
void InstallHttp();
void InstallCache();
void InstallEcho();
void InstallLibraries();
void InstallLz();
void InstallNet();
void InstallReg();
void InstallRunnable();
void InstallShell();
void InstallStaging();
void InstallSys();
void InstallTerminal();
void InstallUnzip();
void InstallVersions();

}  // namespace vx::platform::posix
