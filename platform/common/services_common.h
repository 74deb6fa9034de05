// Platform services built on portable libraries only (SimpleIni, libsodium,
// libzip) over the other services: the same source serves the POSIX and the
// Win32 layer, so both give the same results. Each layer's InstallServices
// calls these in its place in the list.
#pragma once

namespace vx::platform::common {

void InstallIni();
void InstallSignatures();
void InstallZipDirectory();

}  // namespace vx::platform::common
