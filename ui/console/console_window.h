// The console front end: the updater's window on a terminal.
//
// Log lines go to standard output, coloured when it is a terminal. The two
// progress bars are drawn on one line of standard error when that is a
// terminal. Message boxes are prompts when standard input is a terminal;
// otherwise they give the answer of VXUPDATE_ANSWER or, without it, their
// first button (OK, Yes or Retry).
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/system.h"
#include "records/window.h"

namespace vx::ui {

class ConsoleWindow : public UpdaterWindow {
 public:
  ConsoleWindow(FILE* out, FILE* err, FILE* in);

  void AppendLogLine(std::string_view line, uint32_t colour) override;
  void SetTitle(std::string_view title) override;
  void SetStatusLine(std::string_view text) override;
  void SetUpdateButton(bool enabled, bool focused) override;
  void SetUpdateCaption(std::string_view caption) override;
  void SetCancelCaption(std::string_view caption) override;
  MessageBoxResult ShowMessageBox(std::string_view text, std::string_view caption,
                                  MessageBoxButtons buttons, MessageBoxIcon icon) override;
  void EndWindow() override;

  bool Ended() const;
  bool UpdateEnabled() const;

 protected:
  void PaintProgress(ProgressBar which, const ProgressNumbers& numbers) override;

 private:
  void ClearBarsLocked();
  void DrawBarsLocked();

  FILE* out_;
  FILE* err_;
  FILE* in_;
  bool colour_;
  bool bars_;
  bool interactive_;
  mutable std::mutex mu_;
  bool bars_shown_ = false;
  std::string drawn_;
  bool ended_ = false;
  bool update_enabled_ = false;
  ProgressNumbers overall_, current_;
};

// SHIFT and CTRL from VXUPDATE_SHIFT and VXUPDATE_CTRL.
class EnvironmentKeyboard : public platform::Keyboard {
 public:
  bool ShiftHeld() override;
  bool CtrlHeld() override;
};

}  // namespace vx::ui
