#include "tests/support/recording_window.h"

#include <algorithm>

#include "records/session_flags.h"

namespace vx::testing {

void RecordingWindow::AppendLogLine(std::string_view line, uint32_t colour) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.push_back({std::string(line), colour});
}
void RecordingWindow::SyncLogThumb() {
  std::lock_guard<std::mutex> lock(mu_);
  ++thumb_syncs;
}
void RecordingWindow::SetLogCharset(int value) { charset = value; }
// Records the request even if it fails. Creation succeeds only for faces listed in
// `creatable_fonts`; with that list empty, no font can be created.
bool RecordingWindow::CreateLanguageFont(const LanguageFont& font) {
  font_requests.push_back(font);
  return std::find(creatable_fonts.begin(), creatable_fonts.end(), font.face) !=
         creatable_fonts.end();
}
void RecordingWindow::UseLanguageFont() { font_used = true; }
void RecordingWindow::SetTitle(std::string_view text) { title = text; }
void RecordingWindow::SetStatusLine(std::string_view text) { status_line = text; }
void RecordingWindow::SetVersionLine(std::string_view text) { version_line = text; }
void RecordingWindow::SetUpdateButton(bool enabled, bool focused) {
  update_enabled = enabled;
  update_focused = focused;
}
void RecordingWindow::SetUpdateCaption(std::string_view caption) { update_caption = caption; }
void RecordingWindow::SetCancelCaption(std::string_view caption) { cancel_caption = caption; }

// Returns at once instead of waiting for a user. Queued answers are used in order, one per box:
// after QueueAnswer() is called once, the first box gets that answer and the second gets
// DefaultAnswer() for its buttons.
MessageBoxResult RecordingWindow::ShowMessageBox(std::string_view text, std::string_view caption,
                                                 MessageBoxButtons buttons, MessageBoxIcon icon) {
  std::lock_guard<std::mutex> lock(mu_);
  boxes_.push_back({std::string(text), std::string(caption), buttons, icon});
  if (answers_.empty()) return DefaultAnswer(buttons);
  MessageBoxResult answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void RecordingWindow::PumpMessages() {
  std::lock_guard<std::mutex> lock(mu_);
  ++pumps;
}
void RecordingWindow::EndWindow() { ended = true; }

void RecordingWindow::QueueAnswer(MessageBoxResult answer) {
  std::lock_guard<std::mutex> lock(mu_);
  answers_.push_back(answer);
}

std::vector<LoggedLine> RecordingWindow::lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

std::vector<std::string> RecordingWindow::texts() const {
  std::vector<std::string> out;
  // Goes through lines(), which takes the lock itself. Locking `mu_` here as well would deadlock,
  // as std::mutex is not recursive; both HasLine() forms rely on the same rule.
  for (const auto& line : lines()) out.push_back(line.text);
  return out;
}

// The whole line must match; a part of it is not enough.
bool RecordingWindow::HasLine(std::string_view text) const {
  for (const auto& line : lines()) {
    if (line.text == text) return true;
  }
  return false;
}

bool RecordingWindow::HasLine(std::string_view text, uint32_t colour) const {
  for (const auto& line : lines()) {
    // Text and colour must match on the same line, so the right text in another colour does not
    // count.
    if (line.text == text && line.colour == colour) return true;
  }
  return false;
}

std::vector<ShownBox> RecordingWindow::boxes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return boxes_;
}

std::vector<std::pair<ProgressBar, ProgressNumbers>> RecordingWindow::paints() const {
  std::lock_guard<std::mutex> lock(mu_);
  return paints_;
}

// Appends each paint, repeated ones included, so paints() shows the progress in the order it was
// drawn.
void RecordingWindow::PaintProgress(ProgressBar which, const ProgressNumbers& numbers) {
  std::lock_guard<std::mutex> lock(mu_);
  paints_.emplace_back(which, numbers);
}

void CancellingWindow::AppendLogLine(std::string_view line, uint32_t colour) {
  RecordingWindow::AppendLogLine(line, colour);
  if (line.find(trigger_) != std::string_view::npos) g_session.AbortRequested = true;
}

}  // namespace vx::testing
