// A window that records what the logic does to it, for tests.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "records/window.h"

namespace vx::testing {

struct LoggedLine {
  std::string text;
  uint32_t colour;
};

struct ShownBox {
  std::string text;
  std::string caption;
  MessageBoxButtons buttons;
  MessageBoxIcon icon;
};

// Installed as the main window for its lifetime.
class RecordingWindow : public UpdaterWindow {
 public:
  RecordingWindow() : installed_(MainWindowSlot(), this) {}

  void AppendLogLine(std::string_view line, uint32_t colour) override;
  void SyncLogThumb() override;
  void SetLogCharset(int charset) override;
  bool CreateLanguageFont(const LanguageFont& font) override;
  void UseLanguageFont() override;
  void SetTitle(std::string_view title) override;
  void SetStatusLine(std::string_view text) override;
  void SetVersionLine(std::string_view text) override;
  void SetUpdateButton(bool enabled, bool focused) override;
  void SetUpdateCaption(std::string_view caption) override;
  void SetCancelCaption(std::string_view caption) override;
  MessageBoxResult ShowMessageBox(std::string_view text, std::string_view caption,
                                  MessageBoxButtons buttons, MessageBoxIcon icon) override;
  void PumpMessages() override;
  void EndWindow() override;

  // Answers for the next message boxes, in order; afterwards the default answer.
  void QueueAnswer(MessageBoxResult answer);
  // Fonts with these faces can be created (none by default).
  std::vector<std::string> creatable_fonts;

  // Everything below is read by tests after the logic has run.
  std::vector<LoggedLine> lines() const;
  std::vector<std::string> texts() const;  // the lines' texts only
  bool HasLine(std::string_view text) const;
  bool HasLine(std::string_view text, uint32_t colour) const;
  std::vector<ShownBox> boxes() const;
  std::vector<std::pair<ProgressBar, ProgressNumbers>> paints() const;

  std::string title, status_line, version_line, update_caption, cancel_caption;
  bool update_enabled = false, update_focused = false, ended = false, font_used = false;
  int charset = -1, thumb_syncs = 0, pumps = 0;
  std::vector<LanguageFont> font_requests;

 protected:
  void PaintProgress(ProgressBar which, const ProgressNumbers& numbers) override;

 private:
  platform::ScopedService<UpdaterWindow> installed_;
  mutable std::mutex mu_;
  std::vector<LoggedLine> lines_;
  std::vector<ShownBox> boxes_;
  std::deque<MessageBoxResult> answers_;
  std::vector<std::pair<ProgressBar, ProgressNumbers>> paints_;
};

// Sets the abort flag, as Cancel would, when a line holding `trigger` is logged.
class CancellingWindow : public RecordingWindow {
 public:
  explicit CancellingWindow(std::string trigger) : trigger_(std::move(trigger)) {}
  void AppendLogLine(std::string_view line, uint32_t colour) override;

 private:
  std::string trigger_;
};

}  // namespace vx::testing
