// The window's program from its start to its end.
#include "ui/qt/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "tests/qt/window_fixture.h"
#include "tests/support/forwarding_system.h"
#include "ui/qt/updater_dlg.h"

namespace vx::ui {
namespace {

// Where the process would end, the test goes on.
struct ProcessEnded {
  int code;
};
class EndCatchingSystem : public testing::ForwardingSystem {
 public:
  [[noreturn]] void ExitProcessNow(int code) override { throw ProcessEnded{code}; }
};

CUpdaterDlg* TheWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = dynamic_cast<CUpdaterDlg*>(widget)) return window;
  }
  return nullptr;
}

using QtAppTest = testing::WindowTest;

// Closing the window ends the process at once, as the console's end does: a
// return into main would run the static destructors under a worker still
// inside a step.
TEST_F(QtAppTest, ClosingTheWindowEndsTheProcessAtOnce) {
  MakeGameFolder();
  EndCatchingSystem system;
  // Escape, as the player would press it, until the window is gone.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    CUpdaterDlg* window = TheWindow();
    if (window && window->isVisible()) QTest::keyClick(window, Qt::Key_Escape);
  });
  closer.start(20);
  char arg0[] = "vxupdate.exe";
  char* argv[] = {arg0, nullptr};
  int ended = -1;
  try {
    RunQtUpdater(1, argv);
  } catch (const ProcessEnded& end) {
    ended = end.code;
  }
  closer.stop();
  EXPECT_EQ(ended, 0);
  // What the process would have taken with it.
  delete TheWindow();
}

}  // namespace
}  // namespace vx::ui
