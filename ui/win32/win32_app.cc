#include "ui/win32/win32_app.h"

#include "platform/system.h"
#include "platform/win32/windows_api.h"
#include "records/settings.h"
#include "session/entry.h"
#include "session/launch.h"
#include "session/startup.h"
#include "session/update_session.h"
#include "ui/win32/updater_dlg.h"

namespace vx::ui {
namespace {

// SHIFT and CTRL as the system sees them at the moment of the call (or as
// VXUPDATE_SHIFT and VXUPDATE_CTRL say, for runs without a person).
class WindowKeyboard : public platform::Keyboard {
 public:
  bool ShiftHeld() override { return Held(VK_SHIFT, Setting::kShiftKey); }
  bool CtrlHeld() override { return Held(VK_CONTROL, Setting::kCtrlKey); }

 private:
  static bool Held(int key, Setting setting) {
    return GetSetting(setting) == "1" || (GetAsyncKeyState(key) & 0x8000) != 0;
  }
};

}  // namespace

int RunWin32Updater(std::string_view arg0, std::string_view tail) {
  // A console the system made for this program alone (started from Explorer
  // or by the game) is not wanted beside the window.
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
  // It outlives this function: when the window closes during a session, the
  // worker thread may still be inside a window call until the process ends.
  auto* window = new CUpdaterDlg;
  window->SetActions({/*update=*/[window] { OnUpdateClicked(*window); },
                      /*close=*/[window] { OnCloseRequested(*window); }});
  platform::ScopedService<UpdaterWindow> shown(MainWindowSlot(), window);
  WindowKeyboard keys;
  platform::ScopedService<platform::Keyboard> held(platform::KeysSlot(), &keys);
  const int code = RunUpdater(arg0, tail, [&] {
    // The start-up sequence restores the placement, the background and the
    // links itself, and closes the window when another instance runs.
    window->RunModal([&] { RunStartupSequence(*window); });
  });
  // The window has closed, but a worker may still be inside a step and a
  // version query may still wait for its answer: the process ends here, as
  // the console's does, rather than run the static destructors beneath them.
  platform::Sys().ExitProcessNow(code);
  return code;  // not reached
}

}  // namespace vx::ui
