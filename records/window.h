// The updater's window as the logic sees it.
//
// The front ends (the skinned window, the console program, the recording fake
// of the tests) implement UpdaterWindow. The worker thread calls it directly:
// an implementation carries each call over to its own user-interface thread if
// it has one, and a call has taken visible effect when it returns.
//
// The progress-bar numbers are kept here, in the logic, so that every front
// end counts the same way; front ends only paint what PaintProgress hands them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/service.h"

namespace vx {

// Colours are 0x00BBGGRR values.
inline constexpr uint32_t kWhite = 0xFFFFFF;
inline constexpr uint32_t kRed = 0x0000FF;
inline constexpr uint32_t kGreen = 0x00FF00;
inline constexpr uint32_t kYellow = 0x00FFFF;

enum class MessageBoxButtons { kOk, kOkCancel, kYesNo, kYesNoCancel, kRetryCancel };
enum class MessageBoxIcon { kNone, kInformation, kWarning, kError, kQuestion };
enum class MessageBoxResult { kOk, kCancel, kYes, kNo, kRetry };

// The answer a message box gives when nobody can be asked: its first button.
MessageBoxResult DefaultAnswer(MessageBoxButtons buttons);

// A font that a language needs (character set as the Windows numbers, e.g. 129 Hangul).
struct LanguageFont {
  int height = 20;
  int weight = 400;
  int charset = 0;
  std::string face;
};

// What the optional content offer shows: its nine texts, in the order the
// dialog takes them.
struct ContentOffer {
  std::string title;
  std::string message;
  std::string never_notify_text;  // the check box
  std::string accept_text;
  std::string web_text;
  std::string url;  // the package's web page, opened by the web button
  std::string decline_text;
  std::string size_line;
  std::string time_line;
};

struct ContentOfferAnswer {
  int result = 2;        // 1: accepted; 2: declined, closed, or the web page was opened
  int never_notify = 0;  // 1 when the check box was ticked at its last click
};

enum class ProgressBar { kOverall, kCurrent };

struct ProgressNumbers {
  int32_t minimum = 0;
  int32_t maximum = 100;
  int32_t position = 0;
  int32_t step = 1;
};

class UpdaterWindow {
 public:
  virtual ~UpdaterWindow() = default;

  // --- log view ---
  // Appends one line (without its line end) in a colour.
  virtual void AppendLogLine(std::string_view line, uint32_t colour) = 0;
  // Brings the log's scroll thumb up to date with the view.
  virtual void SyncLogThumb() {}
  // Character set of the log view's whole text and of text added later.
  virtual void SetLogCharset(int /*charset*/) {}

  // --- language font ---
  // Creates the font a language needs; false when the system cannot provide it.
  virtual bool CreateLanguageFont(const LanguageFont& /*font*/) { return false; }
  // Uses the created font for the window and its Update and Cancel buttons.
  virtual void UseLanguageFont() {}
  virtual void ReleaseLanguageFont() {}

  // --- texts ---
  virtual void SetTitle(std::string_view title) = 0;
  // The status line (game version summary); the old text leaves no trace.
  virtual void SetStatusLine(std::string_view text) = 0;
  // The updater's own version line.
  virtual void SetVersionLine(std::string_view /*text*/) {}

  // --- buttons ---
  virtual void SetUpdateButton(bool enabled, bool focused) = 0;
  virtual void SetUpdateCaption(std::string_view caption) = 0;
  virtual void SetCancelCaption(std::string_view caption) = 0;
  virtual void FocusLog() {}

  // --- dialogs and control ---
  virtual MessageBoxResult ShowMessageBox(std::string_view text, std::string_view caption,
                                          MessageBoxButtons buttons, MessageBoxIcon icon) = 0;
  // Lets the window handle pending events during long work on its own thread.
  virtual void PumpMessages() {}
  // Ends the modal window.
  virtual void EndWindow() {}
  // Asks whether to get an optional package; modal, called from the worker.
  // Without anybody to ask: declined, and not silenced.
  virtual ContentOfferAnswer OfferOptionalContent(const ContentOffer& /*offer*/) { return {}; }

  // --- the skinned window's own state (the other front ends keep none) ---
  // Puts the window where the stored placement says (start-up).
  virtual void RestoreWindowPlacement() {}
  // Stores the placement: on close, and before the updater restarts itself.
  virtual void SaveWindowPlacement() {}
  // Shows the start-up background: the chosen skin, a random one or the built-in one.
  virtual void ChooseStartupBackground() {}
  // Recreates the link labels from "utils\updaterconfig.txt" when
  // g_LinksNeedRefresh is set, clearing it; nothing otherwise.
  virtual void RefreshDynamicLinks() {}
  // Removes the link labels (close).
  virtual void ReleaseDynamicLinks() {}

  // --- progress bars (numbers kept here; see the top of this file) ---
  // Sets the maximum; the position goes back to 0 and the step to 1.
  void SetRange(ProgressBar which, int32_t maximum);
  // Sets the position; repaints only when it changes.
  void SetPos(ProgressBar which, int32_t position);
  // Position += step, only while position + 1 does not exceed the maximum.
  void Step(ProgressBar which);
  // Position = min + percent * (max - min) / 100, truncated; repaints only on change.
  void SetPercent(ProgressBar which, int32_t percent);
  ProgressNumbers Progress(ProgressBar which) const;

  // The names the game's material gives each bar's operations.
  void SetOverallRange(int32_t maximum) { SetRange(ProgressBar::kOverall, maximum); }
  void SetOverallPos(int32_t position) { SetPos(ProgressBar::kOverall, position); }
  void StepOverall() { Step(ProgressBar::kOverall); }
  void SetCurrentRange(int32_t maximum) { SetRange(ProgressBar::kCurrent, maximum); }
  void SetCurrentPos(int32_t position) { SetPos(ProgressBar::kCurrent, position); }
  void StepCurrent() { Step(ProgressBar::kCurrent); }
  void SetCurrentPercent(int32_t percent) { SetPercent(ProgressBar::kCurrent, percent); }

  // The window title becomes "VXUpdate - " + text and the status line shows text.
  void SetStatusText(std::string_view text);

 protected:
  // Paints one bar with its new numbers.
  virtual void PaintProgress(ProgressBar /*which*/, const ProgressNumbers& /*numbers*/) {}

 private:
  void Store(ProgressBar which, const ProgressNumbers& numbers, bool changed);
  mutable std::mutex progress_mu_;
  ProgressNumbers bars_[2];
};

// The link labels need refreshing: set at start-up and by a self-update that
// fetched a new configuration file; cleared when a refresh begins.
extern std::atomic<bool> g_LinksNeedRefresh;

// The process's window. Until a front end installs its own window in the slot
// (a platform::ScopedService for the length of its run), a silent one stands
// in: it shows nothing and its message boxes give their default answer.
UpdaterWindow& MainWindow();
platform::ServiceSlot<UpdaterWindow>& MainWindowSlot();

}  // namespace vx
