#include "ui/qt/qt_app.h"

#include <QApplication>
#include <string>
#include <vector>

#include "platform/system.h"
#include "records/session_flags.h"
#include "records/settings.h"
#include "session/entry.h"
#include "session/startup.h"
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

// The close logic until the session's own is bound: the window closes when no
// session runs, or on a second request; a first request during a session only
// asks it to stop.
void CloseWindow(CUpdaterDlg& window) {
  if (g_session.AbortRequested || g_session.CloseAllowed) {
    window.SaveWindowPlacement();
    window.ReleaseLanguageFont();
    window.ReleaseDynamicLinks();
    window.EndWindow();
  }
  g_session.AbortRequested = true;
}

}  // namespace

int RunQtUpdater(int argc, char** argv) {
  // The command line as given, before Qt takes its own options out of it.
  std::vector<std::string> args(argv, argv + argc);
  const std::string arg0 = args.empty() ? std::string() : args[0];
  // Both outlive this function: when the window closes during a session, the
  // worker thread may still be inside a window call until the process ends.
  auto* app = new QApplication(argc, argv);
  app->setQuitOnLastWindowClosed(false);
  auto* window = new CUpdaterDlg;
  window->SetActions({/*update=*/{}, /*close=*/[window] { CloseWindow(*window); }});
  platform::ScopedService<UpdaterWindow> shown(MainWindowSlot(), window);
  WindowKeyboard keys(*window);
  platform::ScopedService<platform::Keyboard> held(platform::KeysSlot(), &keys);
  return RunUpdater(arg0, CommandTailFromArgs(args), [&] {
    window->RunModal([&] {
      const StartupResult startup = RunStartupSequence(*window);
      window->RestoreWindowPlacement();
      window->ChooseStartupBackground();
      window->RefreshDynamicLinks();
      if (startup.close_requested) {
        CloseWindow(*window);
        CloseWindow(*window);
      }
    });
  });
}

}  // namespace vx::ui
