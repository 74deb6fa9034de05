#include "records/window.h"

namespace vx {

std::atomic<bool> g_LinksNeedRefresh{false};

MessageBoxResult DefaultAnswer(MessageBoxButtons buttons) {
  switch (buttons) {
    case MessageBoxButtons::kOk:
    case MessageBoxButtons::kOkCancel:
      return MessageBoxResult::kOk;
    case MessageBoxButtons::kYesNo:
    case MessageBoxButtons::kYesNoCancel:
      return MessageBoxResult::kYes;
    case MessageBoxButtons::kRetryCancel:
      return MessageBoxResult::kRetry;
  }
  return MessageBoxResult::kOk;
}

void UpdaterWindow::Store(ProgressBar which, const ProgressNumbers& numbers, bool changed) {
  {
    std::lock_guard<std::mutex> lock(progress_mu_);
    bars_[static_cast<int>(which)] = numbers;
  }
  // Painting happens after the lock is released: an implementation that calls Progress from
  // PaintProgress would otherwise deadlock on the same mutex.
  if (changed) PaintProgress(which, numbers);
}

ProgressNumbers UpdaterWindow::Progress(ProgressBar which) const {
  std::lock_guard<std::mutex> lock(progress_mu_);
  return bars_[static_cast<int>(which)];
}

void UpdaterWindow::SetRange(ProgressBar which, int32_t maximum) {
  ProgressNumbers n = Progress(which);
  n.maximum = maximum;
  n.position = 0;
  n.step = 1;
  // Repaints even when the numbers are equal to the old ones, unlike SetPos.
  Store(which, n, true);
}

void UpdaterWindow::SetPos(ProgressBar which, int32_t position) {
  ProgressNumbers n = Progress(which);
  bool changed = n.position != position;
  n.position = position;
  Store(which, n, changed);
}

void UpdaterWindow::Step(ProgressBar which) {
  ProgressNumbers n = Progress(which);
  // The sum is 64-bit so that a position at the int32_t limit cannot overflow. With a maximum of
  // 100, a step from 99 reaches 100 and the next one changes nothing.
  if (static_cast<int64_t>(n.position) + 1 > n.maximum) return;
  n.position += n.step;
  Store(which, n, true);
}

void UpdaterWindow::SetPercent(ProgressBar which, int32_t percent) {
  ProgressNumbers n = Progress(which);
  int64_t span = static_cast<int64_t>(n.maximum) - n.minimum;
  // The product is 64-bit because span is, so large ranges do not overflow before the division.
  // For 0 to 250, 33 percent gives 8250 / 100 = 82.
  int32_t position = static_cast<int32_t>(n.minimum + percent * span / 100);
  bool changed = n.position != position;
  n.position = position;
  Store(which, n, changed);
}

void UpdaterWindow::SetStatusText(std::string_view text) {
  SetTitle("VXUpdate - " + std::string(text));
  SetStatusLine(text);
}

namespace {

// Overrides just the pure virtual methods; the inherited defaults already do nothing. Progress
// numbers are still kept and can be read back.
class SilentWindow : public UpdaterWindow {
 public:
  void AppendLogLine(std::string_view, uint32_t) override {}
  void SetTitle(std::string_view) override {}
  void SetStatusLine(std::string_view) override {}
  void SetUpdateButton(bool, bool) override {}
  void SetUpdateCaption(std::string_view) override {}
  void SetCancelCaption(std::string_view) override {}
  MessageBoxResult ShowMessageBox(std::string_view, std::string_view, MessageBoxButtons buttons,
                                  MessageBoxIcon) override {
    return DefaultAnswer(buttons);
  }
};

SilentWindow g_silent;
// constinit sets the slot up before any dynamic initialiser runs, so its use does not depend on
// the order in which source files are initialised.
constinit platform::ServiceSlot<UpdaterWindow> g_window{"window", &g_silent};

}  // namespace

UpdaterWindow& MainWindow() { return g_window.Get(); }
platform::ServiceSlot<UpdaterWindow>& MainWindowSlot() { return g_window; }

}  // namespace vx
