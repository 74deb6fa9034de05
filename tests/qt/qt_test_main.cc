// The window's test runner: the POSIX services, one application on Qt's
// offscreen platform (no display needed), then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <vector>

#include "platform/posix/services_posix.h"

int main(int argc, char** argv) {
  vx::platform::posix::InstallServices();
  ::testing::InitGoogleTest(&argc, argv);
  std::vector<char*> qt_args = {argv[0], const_cast<char*>("-platform"),
                                const_cast<char*>("offscreen")};
  int qt_argc = static_cast<int>(qt_args.size());
  QApplication app(qt_argc, qt_args.data());
  return RUN_ALL_TESTS();
}
