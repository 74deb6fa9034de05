/*
 * Keeps the numbers behind two progress bars and the process-wide pointer to the window in use.
 * Each progress setter takes a copy through Progress, alters it and hands it to Store, which saves
 * it and calls PaintProgress when the caller reports a change. Until SetMainWindow is given a
 * window, MainWindow returns a silent one that drops its text and answers message boxes with
 * DefaultAnswer.
 */
#include "session/window.h"

#include <atomic>

namespace vx {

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

// The inner block releases progress_mu_ before PaintProgress runs, so a painter may call Progress
// without locking the same non-recursive mutex twice.
void UpdaterWindow::Store(ProgressBar which, const ProgressNumbers& numbers, bool changed) {
  {
    std::lock_guard<std::mutex> lock(progress_mu_);
    (which == ProgressBar::kOverall ? overall_ : current_) = numbers;
  }
  if (changed) PaintProgress(which, numbers);
}

ProgressNumbers UpdaterWindow::Progress(ProgressBar which) const {
  std::lock_guard<std::mutex> lock(progress_mu_);
  return which == ProgressBar::kOverall ? overall_ : current_;
}

void UpdaterWindow::SetOverallRange(int32_t maximum) {
  ProgressNumbers n = Progress(ProgressBar::kOverall);
  n.maximum = maximum;
  n.position = 0;
  n.step = 1;
  Store(ProgressBar::kOverall, n, true);
}

void UpdaterWindow::SetOverallPos(int32_t position) {
  ProgressNumbers n = Progress(ProgressBar::kOverall);
  bool changed = n.position != position;
  n.position = position;
  Store(ProgressBar::kOverall, n, changed);
}

void UpdaterWindow::StepOverall() {
  ProgressNumbers n = Progress(ProgressBar::kOverall);
  // The sum is made in 64 bits because position may be the largest int32_t. With maximum 3 and
  // step 1, position 2 moves to 3 and a further call returns without storing or painting.
  if (static_cast<int64_t>(n.position) + 1 > n.maximum) return;
  n.position += n.step;
  Store(ProgressBar::kOverall, n, true);
}

void UpdaterWindow::SetCurrentRange(int32_t maximum) {
  ProgressNumbers n = Progress(ProgressBar::kCurrent);
  n.maximum = maximum;
  n.position = 0;
  n.step = 1;
  Store(ProgressBar::kCurrent, n, true);
}

void UpdaterWindow::SetCurrentPos(int32_t position) {
  ProgressNumbers n = Progress(ProgressBar::kCurrent);
  bool changed = n.position != position;
  n.position = position;
  Store(ProgressBar::kCurrent, n, changed);
}

void UpdaterWindow::StepCurrent() {
  ProgressNumbers n = Progress(ProgressBar::kCurrent);
  if (static_cast<int64_t>(n.position) + 1 > n.maximum) return;
  n.position += n.step;
  Store(ProgressBar::kCurrent, n, true);
}

void UpdaterWindow::SetCurrentPercent(int32_t percent) {
  ProgressNumbers n = Progress(ProgressBar::kCurrent);
  // Span and product are 64-bit, so a large range does not overflow. The division drops the
  // fraction: a range of 0 to 250 at 33 percent gives 8250 / 100 = 82.
  int64_t span = static_cast<int64_t>(n.maximum) - n.minimum;
  int32_t position = static_cast<int32_t>(n.minimum + percent * span / 100);
  bool changed = n.position != position;
  n.position = position;
  Store(ProgressBar::kCurrent, n, changed);
}

void UpdaterWindow::SetStatusText(std::string_view text) {
  SetTitle("VXUpdate - " + std::string(text));
  SetStatusLine(text);
}

namespace {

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
std::atomic<UpdaterWindow*> g_window{&g_silent};

}  // namespace

UpdaterWindow& MainWindow() { return *g_window.load(std::memory_order_acquire); }

void SetMainWindow(UpdaterWindow* window) {
  // Null brings the silent window back, so MainWindow always has an object to return. Only the
  // pointer is kept: the caller's window must stay alive while it is set.
  g_window.store(window ? window : &g_silent, std::memory_order_release);
}

}  // namespace vx
