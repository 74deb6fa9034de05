/*
 * Lets a test answer a modal dialog from the thread that is blocked showing it, and gives it a
 * live main window. WhenDialogShows stores one action and starts a thread timer; the dialog's own
 * loop dispatches the timer, which finds the dialog and runs the action. Window calls from a
 * worker need this thread to keep pumping, which OnWorker ensures.
 */
#include "tests/windows/window/window_test_support.h"

#include <atomic>
#include <thread>

#include "diagnostics/log.h"

namespace vx::testing {
namespace {

std::function<void(HWND)>& PendingAct() {
  static std::function<void(HWND)> act;
  return act;
}

BOOL CALLBACK FindDialog(HWND hwnd, LPARAM found) {
  wchar_t name[16] = {};
  GetClassNameW(hwnd, name, 16);
  if (lstrcmpW(name, L"#32770") == 0 && IsWindowVisible(hwnd)) {
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK LookForDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
  if (!dialog) return;
  // Stopped before the action runs: the action may itself dispatch messages, and another tick must
  // not find the dialog again.
  KillTimer(nullptr, timer);
  std::function<void(HWND)> act = std::move(PendingAct());
  PendingAct() = nullptr;
  if (act) act(dialog);
}

}  // namespace

void WhenDialogShows(std::function<void(HWND dialog)> act) {
  PendingAct() = std::move(act);
  SetTimer(nullptr, 0, 20, LookForDialog);
}

std::wstring TextOf(HWND hwnd) {
  wchar_t text[512] = {};
  GetWindowTextW(hwnd, text, 512);
  return text;
}

uint32_t PixelOf(HWND hwnd, int x, int y) {
  HDC dc = GetDC(hwnd);
  const COLORREF colour = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return static_cast<uint32_t>(colour);
}

void Win32WindowTest::SetUp() {
  WindowLogicTest::SetUp();
  dlg_ = std::make_unique<ui::CUpdaterDlg>();
  dlg_->SetActions({[this] { ++updates_; }, [this] { ++closes_; }});
  shown_ = std::make_unique<platform::ScopedService<UpdaterWindow>>(MainWindowSlot(), dlg_.get());
  ShowWindow(dlg_->hwnd(), SW_SHOW);
  UpdateWindow(dlg_->hwnd());
  Pump();
}

void Win32WindowTest::TearDown() {
  ui::SetPointerSource({});
  // The slot refers to the window, so it is released before the window is destroyed.
  shown_.reset();
  dlg_.reset();
  WindowLogicTest::TearDown();
}

void Win32WindowTest::OnWorker(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  while (!done) {
    // The 10 ms limit lets the loop see done even when no message arrives.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    Pump();
  }
  worker.join();
}

void Win32WindowTest::AddLines(int n) {
  for (int i = 0; i < n; ++i) WriteLog("line " + std::to_string(i), "", false, kWhite);
}

}  // namespace vx::testing
