#include "ui/console/console_window.h"

#include <string>

#include "platform/text.h"
#include "records/settings.h"

namespace vx::ui {
namespace {

const char* AnsiColour(uint32_t colour) {
  switch (colour) {
    case kRed:
      return "\x1b[31m";
    case kGreen:
      return "\x1b[32m";
    case kYellow:
      return "\x1b[33m";
    default:
      return nullptr;
  }
}

// The log's texts use "\r\n" and "\n"; a terminal wants "\n".
std::string TerminalText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::string Bar(const ProgressNumbers& n, int width) {
  int64_t span = static_cast<int64_t>(n.maximum) - n.minimum;
  int64_t done = span > 0 ? (static_cast<int64_t>(n.position) - n.minimum) * width / span : 0;
  if (done < 0) done = 0;
  if (done > width) done = width;
  return "[" + std::string(static_cast<size_t>(done), '#') +
         std::string(static_cast<size_t>(width - done), ' ') + "]";
}

MessageBoxResult AnswerFromText(std::string_view text, MessageBoxButtons buttons, bool* known) {
  std::string word = LowerAscii(text);
  *known = true;
  const bool yes_no =
      buttons == MessageBoxButtons::kYesNo || buttons == MessageBoxButtons::kYesNoCancel;
  if (yes_no && (word == "y" || word == "yes")) return MessageBoxResult::kYes;
  if (yes_no && (word == "n" || word == "no")) return MessageBoxResult::kNo;
  if (buttons != MessageBoxButtons::kYesNo && buttons != MessageBoxButtons::kOk &&
      (word == "c" || word == "cancel")) {
    return MessageBoxResult::kCancel;
  }
  if ((buttons == MessageBoxButtons::kOk || buttons == MessageBoxButtons::kOkCancel) &&
      (word == "o" || word == "ok")) {
    return MessageBoxResult::kOk;
  }
  if (buttons == MessageBoxButtons::kRetryCancel && (word == "r" || word == "retry")) {
    return MessageBoxResult::kRetry;
  }
  *known = false;
  return DefaultAnswer(buttons);
}

const char* Choices(MessageBoxButtons buttons) {
  switch (buttons) {
    case MessageBoxButtons::kOk:
      return "[OK: press Enter]";
    case MessageBoxButtons::kOkCancel:
      return "[ok/cancel]";
    case MessageBoxButtons::kYesNo:
      return "[yes/no]";
    case MessageBoxButtons::kYesNoCancel:
      return "[yes/no/cancel]";
    case MessageBoxButtons::kRetryCancel:
      return "[retry/cancel]";
  }
  return "";
}

}  // namespace

ConsoleWindow::ConsoleWindow(FILE* out, FILE* err, FILE* in)
    : out_(out),
      err_(err),
      in_(in),
      colour_(out == stdout && platform::Sys().IsTerminal(1)),
      bars_(err == stderr && platform::Sys().IsTerminal(2)),
      interactive_(in == stdin && platform::Sys().IsTerminal(0)) {}

void ConsoleWindow::ClearBarsLocked() {
  if (bars_shown_) {
    std::fputs("\r\x1b[2K", err_);
    bars_shown_ = false;
  }
}

void ConsoleWindow::DrawBarsLocked() {
  if (!bars_) return;
  std::string line = "\r\x1b[2K" + Bar(overall_, 30) + " " + Bar(current_, 30);
  // Transfers report every few kilobytes; redraw only what a user can see change.
  if (bars_shown_ && line == drawn_) return;
  drawn_ = line;
  std::fputs(line.c_str(), err_);
  std::fflush(err_);
  bars_shown_ = true;
}

void ConsoleWindow::AppendLogLine(std::string_view line, uint32_t colour) {
  std::lock_guard<std::mutex> lock(mu_);
  ClearBarsLocked();
  std::string text = TerminalText(line);
  const char* ansi = colour_ ? AnsiColour(colour) : nullptr;
  if (ansi) {
    std::fprintf(out_, "%s%s\x1b[0m\n", ansi, text.c_str());
  } else {
    std::fprintf(out_, "%s\n", text.c_str());
  }
  std::fflush(out_);
  if (overall_.position != 0 || current_.position != 0) DrawBarsLocked();
}

void ConsoleWindow::SetTitle(std::string_view title) {
  if (!colour_) return;
  std::lock_guard<std::mutex> lock(mu_);
  std::fprintf(out_, "\x1b]0;%s\x07", TerminalText(title).c_str());
  std::fflush(out_);
}

// The status line repeats the summary that the log shows as well.
void ConsoleWindow::SetStatusLine(std::string_view) {}

void ConsoleWindow::SetUpdateButton(bool enabled, bool) {
  std::lock_guard<std::mutex> lock(mu_);
  update_enabled_ = enabled;
}

void ConsoleWindow::SetUpdateCaption(std::string_view) {}
void ConsoleWindow::SetCancelCaption(std::string_view) {}

MessageBoxResult ConsoleWindow::ShowMessageBox(std::string_view text, std::string_view caption,
                                               MessageBoxButtons buttons, MessageBoxIcon) {
  std::lock_guard<std::mutex> lock(mu_);
  ClearBarsLocked();
  std::string heading = caption.empty() ? std::string() : "[" + TerminalText(caption) + "] ";
  std::fprintf(out_, "%s%s\n", heading.c_str(), TerminalText(text).c_str());
  if (!interactive_) {
    bool known = false;
    MessageBoxResult answer = AnswerFromText(GetSetting(Setting::kConsoleAnswer), buttons, &known);
    std::fflush(out_);
    return answer;
  }
  for (;;) {
    std::fprintf(out_, "%s ", Choices(buttons));
    std::fflush(out_);
    char buffer[64];
    if (!std::fgets(buffer, sizeof buffer, in_)) return DefaultAnswer(buttons);
    std::string word(buffer);
    while (!word.empty() && (word.back() == '\n' || word.back() == '\r' || word.back() == ' ')) {
      word.pop_back();
    }
    if (word.empty()) return DefaultAnswer(buttons);
    bool known = false;
    MessageBoxResult answer = AnswerFromText(word, buttons, &known);
    if (known) return answer;
  }
}

void ConsoleWindow::EndWindow() {
  std::lock_guard<std::mutex> lock(mu_);
  ended_ = true;
}

bool ConsoleWindow::Ended() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ended_;
}

bool ConsoleWindow::UpdateEnabled() const {
  std::lock_guard<std::mutex> lock(mu_);
  return update_enabled_;
}

void ConsoleWindow::PaintProgress(ProgressBar which, const ProgressNumbers& numbers) {
  std::lock_guard<std::mutex> lock(mu_);
  (which == ProgressBar::kOverall ? overall_ : current_) = numbers;
  DrawBarsLocked();
}

bool EnvironmentKeyboard::ShiftHeld() { return GetSetting(Setting::kShiftKey) == "1"; }
bool EnvironmentKeyboard::CtrlHeld() { return GetSetting(Setting::kCtrlKey) == "1"; }

}  // namespace vx::ui
