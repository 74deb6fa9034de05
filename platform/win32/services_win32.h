// The Win32 implementations of the platform services, installed into their
// slots by a program at start.
#pragma once

namespace vx::platform::win32 {

// Installs every Win32 service. Call once at program start, before any other
// thread runs; the instances live as long as the process.
void InstallServices();

// One service each; InstallServices calls them all, and those of
// platform/common/services_common.h.
void InstallCache();
void InstallConnection();
void InstallDigest();
void InstallEcho();
void InstallFiles();
void InstallFtp();
void InstallHttp();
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

// The keyboard as the system sees it (GetAsyncKeyState). Not installed by
// InstallServices: the front end decides where its keys come from.
void InstallKeyboard();

}  // namespace vx::platform::win32
