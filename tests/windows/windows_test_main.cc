// The Windows test runner: the Win32 services installed, as every Windows
// program of ours installs them at start, then GoogleTest.
#include <gtest/gtest.h>

#include "platform/win32/services_win32.h"

int main(int argc, char** argv) {
  vx::platform::win32::InstallServices();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
