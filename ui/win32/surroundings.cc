#include "ui/win32/surroundings.h"

#include "platform/win32/windows_api.h"

namespace vx::ui {

WindowsSurroundings LookAround() {
  WindowsSurroundings here;
  // A console made for this program alone lists one process; one of a
  // command prompt lists the prompt too. Without any console: none.
  DWORD processes[4];
  here.console_shared = GetConsoleProcessList(processes, 4) > 1;
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  here.window_opens = probe != nullptr;
  if (probe) DestroyWindow(probe);
  return here;
}

}  // namespace vx::ui
