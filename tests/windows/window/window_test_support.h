// Helpers of the Win32 window's tests: the main window of a test, and a
// person's answers to the modal dialogs it opens.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/win32/windows_api.h"
#include "tests/window/window_fixture.h"
#include "ui/win32/updater_dlg.h"

namespace vx::testing {

// Runs `act` with the first dialog (window class "#32770") this thread shows
// from now on, from inside that dialog's own message loop.
void WhenDialogShows(std::function<void(HWND dialog)> act);

// The text of a window or control.
std::wstring TextOf(HWND hwnd);
// The colour of a pixel of a window as the screen shows it (0x00BBGGRR).
uint32_t PixelOf(HWND hwnd, int x, int y);

// A shown main window of its own for each test, installed as the process's window.
class Win32WindowTest : public WindowLogicTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  ui::CUpdaterDlg& window() { return *dlg_; }
  HWND Item(int id) { return GetDlgItem(dlg_->hwnd(), id); }
  // Handles what the window's message loop would handle by now.
  void Pump() { dlg_->HandlePendingMessages(); }
  // Runs `work` on a thread of its own, as the session's worker, while this
  // thread handles the window's messages, until it has returned.
  void OnWorker(const std::function<void()>& work);
  void AddLines(int n);

  std::unique_ptr<ui::CUpdaterDlg> dlg_;
  std::unique_ptr<platform::ScopedService<UpdaterWindow>> shown_;
  int updates_ = 0, closes_ = 0;
};

}  // namespace vx::testing
