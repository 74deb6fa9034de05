#include "ui/qt/qt_app.h"

#include <QApplication>
#include <string>
#include <vector>

#include "platform/system.h"
#include "records/settings.h"
#include "session/entry.h"
#include "session/launch.h"
#include "session/startup.h"
#include "session/update_session.h"
#include "ui/qt/updater_dlg.h"

namespace vx::ui {
namespace {

// SHIFT and CTRL as the window system sees them at the moment of the call
// (or as VXUPDATE_SHIFT and VXUPDATE_CTRL say, for runs without a person).
class WindowKeyboard : public platform::Keyboard {
 public:
  explicit WindowKeyboard(CUpdaterDlg& window) : window_(window) {}
  bool ShiftHeld() override { return Held(Qt::ShiftModifier, Setting::kShiftKey); }
  bool CtrlHeld() override { return Held(Qt::ControlModifier, Setting::kCtrlKey); }

 private:
  bool Held(Qt::KeyboardModifier key, Setting setting) {
    if (GetSetting(setting) == "1") return true;
    Qt::KeyboardModifiers held;
    window_.RunOnUiThread([&] { held = QGuiApplication::queryKeyboardModifiers(); });
    return held.testFlag(key);
  }
  CUpdaterDlg& window_;
};

}  // namespace

int RunQtUpdater(int argc, char** argv) {
  // The command line as given, before Qt takes its own options out of it.
  std::vector<std::string> args(argv, argv + argc);
  const std::string arg0 = args.empty() ? std::string() : args[0];
  // Both outlive this function: when the window closes during a session, the
  // worker thread may still be inside a window call until the process ends.
  // (A test's runner has made its application already.)
  if (!qApp) new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  auto* window = new CUpdaterDlg;
  window->SetActions({/*update=*/[window] { OnUpdateClicked(*window); },
                      /*close=*/[window] { OnCloseRequested(*window); }});
  platform::ScopedService<UpdaterWindow> shown(MainWindowSlot(), window);
  WindowKeyboard keys(*window);
  platform::ScopedService<platform::Keyboard> held(platform::KeysSlot(), &keys);
  const int code = RunUpdater(arg0, CommandTailFromArgs(args), [&] {
    // The start-up sequence restores the placement, the background and the
    // links itself, and closes the window when another instance runs.
    window->RunModal([&] { RunStartupSequence(*window); });
  });
  // The window has closed, but a worker may still be inside a step (a second
  // close request ends the window under it) and a version query may still
  // wait for its answer: a return from main would run the static destructors
  // beneath them. The process ends here instead, as the console's does.
  platform::Sys().ExitProcessNow(code);
  return code;  // not reached
}

}  // namespace vx::ui
