// The Win32 implementations of the platform services, installed into their
// slots by a program at start.
#pragma once

namespace vx::platform::win32 {

// Installs every Win32 service. Call once at program start, before any other
// thread runs; the instances live as long as the process.
void InstallServices();

// One service each; InstallServices calls them all.
void InstallConnection();
void InstallFtp();
void InstallHttp();
void InstallCache();
void InstallEcho();
void InstallNet();

}  // namespace vx::platform::win32
