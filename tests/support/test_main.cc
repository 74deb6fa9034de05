// The test runner: the POSIX services installed, as every program of ours
// installs them at start, then GoogleTest.
#include <gtest/gtest.h>

#include "platform/posix/services_posix.h"

int main(int argc, char** argv) {
  vx::platform::posix::InstallServices();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
