/*
 * Turns the calls made on the updater's window into terminal text or into one JSON event per line,
 * as the streams given to the constructor decide. Methods ending in Locked expect the caller to
 * hold mu_, which is not recursive, so code under the lock must use EmitLocked and not Emit or
 * Say. Log lines and Say wipe the bar line before they print, and a log line draws it again once
 * there is progress. Prompts hold the lock only while printing, never while waiting for an answer.
 * Typed answers and those from the settings go through the same parsers.
 */
#include "ui/console/console_window.h"

#include <nlohmann/json.hpp>

#include <string>

#include "content/optional_content.h"
#include "diagnostics/log.h"
#include "platform/terminal.h"
#include "platform/text.h"
#include "records/message_text.h"
#include "records/settings.h"
#include "ui/console/terminal_text.h"

namespace vx::ui {
namespace {

using json = nlohmann::ordered_json;

constexpr int kBarWidth = 20;
constexpr size_t kFileNameWidth = 24;

// Null means no colour sequence at all, so white and unlisted colours print in the terminal's own
// text colour.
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

std::string ColourName(uint32_t colour) {
  switch (colour) {
    case kWhite:
      return "white";
    case kRed:
      return "red";
    case kGreen:
      return "green";
    case kYellow:
      return "yellow";
  }
  // The mask keeps the number to six digits, so 0x123456 becomes "#123456" and always fits the
  // buffer.
  char text[16];
  std::snprintf(text, sizeof text, "#%06X", colour & 0xFFFFFF);
  return text;
}

// The log's texts use "\r\n" and "\n"; a terminal and the event stream want "\n".
std::string LineEnds(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a '\r' directly before '\n' is dropped: "a\r\nb" becomes "a\nb", while a lone '\r'
    // stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

int Percent(const ProgressNumbers& n) {
  // Widened to 64 bits before subtracting, so that far-apart limits and the multiplication by 100
  // do not overflow. An empty or reversed range gives 0 instead of a division by zero. With
  // minimum 0, maximum 200 and position 50 the result is 5000 / 200 = 25.
  int64_t span = static_cast<int64_t>(n.maximum) - n.minimum;
  if (span <= 0) return 0;
  int64_t percent = (static_cast<int64_t>(n.position) - n.minimum) * 100 / span;
  return static_cast<int>(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

std::string Bar(const ProgressNumbers& n) {
  // 25 percent gives 25 * 20 / 100 = 5 marks and 15 spaces. Percent stays within 0 to 100, so
  // neither repeat count can go negative.
  int done = Percent(n) * kBarWidth / 100;
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", Percent(n));
  return "[" + std::string(static_cast<size_t>(done), '#') +
         std::string(static_cast<size_t>(kBarWidth - done), ' ') + "]" + percent;
}

// These names, like those of AnswerName, are written into the "message_box" event, so programs
// that read the stream depend on their spelling.
const char* ButtonsName(MessageBoxButtons buttons) {
  switch (buttons) {
    case MessageBoxButtons::kOk:
      return "ok";
    case MessageBoxButtons::kOkCancel:
      return "ok_cancel";
    case MessageBoxButtons::kYesNo:
      return "yes_no";
    case MessageBoxButtons::kYesNoCancel:
      return "yes_no_cancel";
    case MessageBoxButtons::kRetryCancel:
      return "retry_cancel";
  }
  return "";
}

const char* AnswerName(MessageBoxResult answer) {
  switch (answer) {
    case MessageBoxResult::kOk:
      return "ok";
    case MessageBoxResult::kCancel:
      return "cancel";
    case MessageBoxResult::kYes:
      return "yes";
    case MessageBoxResult::kNo:
      return "no";
    case MessageBoxResult::kRetry:
      return "retry";
  }
  return "";
}

// The words shown here must stay among those that ParseMessageBoxAnswer accepts for the same
// buttons, or the prompt would ask again after a listed answer.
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

// Lower-cases as well as trims, so " YES " is compared as "yes".
std::string Trimmed(std::string_view text) { return LowerAscii(TrimWhiteSpace(text)); }

}  // namespace

bool ParseMessageBoxAnswer(std::string_view text, MessageBoxButtons buttons,
                           MessageBoxResult* answer) {
  const std::string word = Trimmed(text);
  const bool yes_no =
      buttons == MessageBoxButtons::kYesNo || buttons == MessageBoxButtons::kYesNoCancel;
  const bool ok = buttons == MessageBoxButtons::kOk || buttons == MessageBoxButtons::kOkCancel;
  const bool cancel = buttons == MessageBoxButtons::kOkCancel ||
                      buttons == MessageBoxButtons::kYesNoCancel ||
                      buttons == MessageBoxButtons::kRetryCancel;
  const struct {
    bool offered;
    const char* word;
    const char* letter;
    MessageBoxResult result;
  } kWords[] = {
      {yes_no, "yes", "y", MessageBoxResult::kYes},
      {yes_no, "no", "n", MessageBoxResult::kNo},
      {ok, "ok", "o", MessageBoxResult::kOk},
      {cancel, "cancel", "c", MessageBoxResult::kCancel},
      {buttons == MessageBoxButtons::kRetryCancel, "retry", "r", MessageBoxResult::kRetry}};
  // A word counts only where the box has that button: "y" is refused for kOkCancel. On failure
  // *answer is left untouched, which lets callers keep a default in it.
  for (const auto& candidate : kWords) {
    if (candidate.offered && (word == candidate.word || word == candidate.letter)) {
      *answer = candidate.result;
      return true;
    }
  }
  return false;
}

// Used when the input ends before an answer is given. A box with only OK has nothing to refuse
// with, so it yields kOk.
MessageBoxResult RefusalAnswer(MessageBoxButtons buttons) {
  switch (buttons) {
    case MessageBoxButtons::kOk:
      return MessageBoxResult::kOk;
    case MessageBoxButtons::kYesNo:
      return MessageBoxResult::kNo;
    case MessageBoxButtons::kOkCancel:
    case MessageBoxButtons::kYesNoCancel:
    case MessageBoxButtons::kRetryCancel:
      return MessageBoxResult::kCancel;
  }
  return MessageBoxResult::kCancel;
}

bool ParseOfferAnswer(std::string_view text, int* result, bool* web, bool* never_notify) {
  std::string word = Trimmed(text);
  *never_notify = false;
  const std::string suffix = ",never";
  // The strict comparison means that ",never" with nothing before it is not split, and so is
  // refused below. "web,never" is cut to "web" with the flag set.
  if (word.size() > suffix.size() &&
      word.compare(word.size() - suffix.size(), suffix.size(), suffix) == 0) {
    *never_notify = true;
    word.resize(word.size() - suffix.size());
  }
  *web = false;
  // Result 1 accepts the content and 2 declines it; "web" is a decline with *web set. For an
  // unknown word *result keeps its old value, but the two flags have already been written.
  if (word == "get" || word == "g") {
    *result = 1;
  } else if (word == "web" || word == "w") {
    *result = 2;
    *web = true;
  } else if (word == "no" || word == "n") {
    *result = 2;
  } else {
    return false;
  }
  return true;
}

ConsoleWindow::ConsoleWindow(const ConsoleStreams& streams) : streams_(streams) {}

void ConsoleWindow::ClearBarsLocked() {
  if (!bars_shown_) return;
  // The clearing call does not pass through the stream's buffer, so pending text is flushed first
  // to keep the order.
  if (streams_.err_calls) {
    std::fflush(streams_.err);
    platform::Term().ClearLine(2);
  } else {
    std::fputs("\r\x1b[2K", streams_.err);
  }
  // Besides recording the empty line, this makes the next DrawBarsLocked draw even if its text has
  // not changed.
  bars_shown_ = false;
}

std::string ConsoleWindow::CurrentFileLocked(TransferSnapshot* transfer) const {
  // Without a meter *transfer keeps the caller's inactive default, and the name falls back to the
  // file taken from the log.
  if (streams_.meter) *transfer = streams_.meter->Snapshot();
  return transfer->active ? transfer->name : patched_file_;
}

void ConsoleWindow::DrawBarsLocked() {
  if (!streams_.bars || streams_.json) return;
  TransferSnapshot transfer;
  std::string file = CurrentFileLocked(&transfer);
  // Keeps the end of a long name: "..." plus the last 21 bytes makes 24.
  if (file.size() > kFileNameWidth) file = "..." + file.substr(file.size() - kFileNameWidth + 3);
  std::string line =
      Bar(Progress(ProgressBar::kOverall)) + " " + Bar(Progress(ProgressBar::kCurrent));
  if (!file.empty()) line += "  " + TerminalText(file);
  if (transfer.active && transfer.bytes_per_second) {
    line += "  " + SpeedText(transfer.bytes_per_second);
  }
  // Transfers report every few kilobytes; redraw only what a user can see change.
  if (bars_shown_ && line == drawn_) return;
  drawn_ = line;
  if (streams_.err_calls) {
    std::fflush(streams_.err);
    platform::Term().ClearLine(2);
  } else {
    std::fputs("\r\x1b[2K", streams_.err);
  }
  std::fputs(line.c_str(), streams_.err);
  std::fflush(streams_.err);
  bars_shown_ = true;
}

void ConsoleWindow::EmitLocked(const json& event) {
  // Invalid UTF-8 from a server's text must not break the stream.
  std::string text = event.dump(-1, ' ', false, json::error_handler_t::replace);
  // dump(-1) writes no line breaks and escapes those inside strings, so one event is exactly one
  // line. The flush lets a program reading a pipe see it at once.
  std::fprintf(streams_.out, "%s\n", text.c_str());
  std::fflush(streams_.out);
}

void ConsoleWindow::Emit(const json& event) {
  // streams_ is set only in the constructor, so it can be read before taking the lock.
  if (!streams_.json) return;
  std::lock_guard<std::mutex> lock(mu_);
  EmitLocked(event);
}

void ConsoleWindow::Say(std::string_view text) {
  if (streams_.json) return;
  std::lock_guard<std::mutex> lock(mu_);
  ClearBarsLocked();
  std::fprintf(streams_.out, "%s\n", TerminalText(text).c_str());
  std::fflush(streams_.out);
}

void ConsoleWindow::AppendLogLine(std::string_view line, uint32_t colour) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string patching = GetMessageText(2061);
  // The rest of a line that starts with this message is remembered as the current file, in both
  // modes, until the next such line. Without the check for an empty message every line would
  // match.
  if (!patching.empty() && line.substr(0, patching.size()) == patching) {
    patched_file_ = std::string(TrimWhiteSpace(line.substr(patching.size())));
  }
  std::string text = streams_.json ? LineEnds(line) : TerminalText(line);
  if (streams_.json) {
    EmitLocked({{"event", "log"}, {"text", text}, {"colour", ColourName(colour)}});
    return;
  }
  ClearBarsLocked();
  const char* ansi = streams_.colour ? AnsiColour(colour) : nullptr;
  if (ansi && streams_.out_calls) {
    // Colour calls take effect at once while text waits in the buffer. The first flush keeps
    // earlier text out of the new colour, and the second writes this line before the colour
    // returns to white.
    std::fflush(streams_.out);
    platform::Term().SetColour(1, colour);
    std::fputs(text.c_str(), streams_.out);
    std::fflush(streams_.out);
    platform::Term().SetColour(1, kWhite);
    std::fputs("\n", streams_.out);
  } else if (ansi) {
    std::fprintf(streams_.out, "%s%s\x1b[0m\n", ansi, text.c_str());
  } else {
    std::fprintf(streams_.out, "%s\n", text.c_str());
  }
  std::fflush(streams_.out);
  // Before any progress there are no bars worth restoring, so the first log lines are not followed
  // by an empty pair.
  if (Progress(ProgressBar::kOverall).position != 0 ||
      Progress(ProgressBar::kCurrent).position != 0) {
    DrawBarsLocked();
  }
}

void ConsoleWindow::SetTitle(std::string_view title) {
  if (!streams_.colour || streams_.json) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (streams_.out_calls || streams_.title_calls) {
    platform::Term().SetTitle(TerminalText(title));
    return;
  }
  // An escape or BEL inside the title would end the sequence early, which is why the title goes
  // through TerminalText.
  std::fprintf(streams_.out, "\x1b]0;%s\x07", TerminalText(title).c_str());
  std::fflush(streams_.out);
}

// In text mode the status line repeats the summary that the log shows as well.
void ConsoleWindow::SetStatusLine(std::string_view text) {
  Emit({{"event", "status"}, {"text", std::string(TrimWhiteSpace(text))}});
}

void ConsoleWindow::SetUpdateButton(bool enabled, bool) {
  std::lock_guard<std::mutex> lock(mu_);
  // Nothing is drawn for the button; the state is kept for UpdateEnabled.
  update_enabled_ = enabled;
}

// The console draws no buttons, so their captions have nowhere to go.
void ConsoleWindow::SetUpdateCaption(std::string_view) {}
void ConsoleWindow::SetCancelCaption(std::string_view) {}

// False when there is no input or no line could be read. Callers treat that as a refusal, unlike
// an empty line.
bool ConsoleWindow::ReadAnswer(std::string* word) {
  return streams_.input && streams_.input->ReadLine(word);
}

MessageBoxResult ConsoleWindow::ShowMessageBox(std::string_view text, std::string_view caption,
                                               MessageBoxButtons buttons, MessageBoxIcon) {
  MessageBoxResult answer = DefaultAnswer(buttons);
  if (!Interactive()) {
    MessageBoxResult set;
    const std::string word = GetSetting(Setting::kConsoleAnswer);
    // A setting may be a known word and still not fit this box, such as "retry" for a yes/no
    // question. The default is then kept and the log says so.
    if (ParseMessageBoxAnswer(word, buttons, &set)) {
      answer = set;
    } else if (!word.empty()) {
      WriteLog("The answer \"" + word + "\" is not a button of this box; taken: ",
               AnswerName(answer), true, kWhite);
    }
  }
  // Nobody is asked in this mode, so the event already carries the final answer.
  if (streams_.json) {
    Emit({{"event", "message_box"},
          {"caption", LineEnds(caption)},
          {"text", LineEnds(text)},
          {"buttons", ButtonsName(buttons)},
          {"answer", AnswerName(answer)}});
    return answer;
  }
  const std::string heading = caption.empty() ? std::string() : "[" + std::string(caption) + "] ";
  Say(heading + std::string(text));
  if (!Interactive()) return answer;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      std::fprintf(streams_.out, "%s ", Choices(buttons));
      std::fflush(streams_.out);
    }
    std::string word;
    // This test must come before the one for an empty line: a cut-off input refuses, while a bare
    // Enter takes the default. Other unknown words repeat the prompt.
    if (!ReadAnswer(&word)) return RefusalAnswer(buttons);
    if (TrimWhiteSpace(word).empty()) return DefaultAnswer(buttons);
    if (ParseMessageBoxAnswer(word, buttons, &answer)) return answer;
  }
}

ContentOfferAnswer ConsoleWindow::OfferOptionalContent(const ContentOffer& offer) {
  int result = 2;
  bool web = false, never = false;
  // With a person to ask, the setting is not even read. An unset or unknown setting declines the
  // offer.
  if (!Interactive() &&
      !ParseOfferAnswer(GetSetting(Setting::kConsoleOffer), &result, &web, &never)) {
    // A failed parse can leave the flag set, as "later,never" does, so the values are put back to
    // a plain decline.
    result = 2;
    web = never = false;
  }
  if (streams_.json) {
    Emit({{"event", "offer"},
          {"text", LineEnds(offer.message)},
          {"size", offer.size_line},
          {"time", offer.time_line},
          {"url", offer.url},
          {"answer", result == 1 ? "get"
                     : web       ? "web"
                                 : "no"},
          {"never_notify", never}});
  } else {
    Say("[" + offer.title + "] " + offer.message);
    Say("  " + offer.size_line);
    Say("  " + offer.time_line);
    Say("  " + offer.url);
  }
  if (Interactive()) {
    result = 2;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        std::fprintf(streams_.out, "%s, %s or %s [get/web/no] ",
                     TerminalText(offer.accept_text).c_str(), TerminalText(offer.web_text).c_str(),
                     TerminalText(offer.decline_text).c_str());
        std::fflush(streams_.out);
      }
      std::string word;
      // An ended input leaves at once with a default answer: the second question is skipped and no
      // page is opened.
      if (!ReadAnswer(&word)) return {};
      bool ignored;
      // A typed ",never" is accepted but has no effect here, since the next question decides it.
      if (ParseOfferAnswer(word, &result, &web, &ignored)) break;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      std::fprintf(streams_.out, "%s [yes/no] ", TerminalText(offer.never_notify_text).c_str());
      std::fflush(streams_.out);
    }
    std::string word;
    MessageBoxResult tick = MessageBoxResult::kNo;
    // Asked once only; anything but a clear yes, an ended input included, leaves the box unticked.
    never = ReadAnswer(&word) && ParseMessageBoxAnswer(word, MessageBoxButtons::kYesNo, &tick) &&
            tick == MessageBoxResult::kYes;
  }
  // The web button opens the page and closes the offer as declined.
  if (web) OpenWebAddress(offer.url);
  return {result, never ? 1 : 0};
}

bool ConsoleWindow::AskYesNo(std::string_view question) {
  if (!Interactive()) return false;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ClearBarsLocked();
      std::fprintf(streams_.out, "%s [yes/no] ", TerminalText(question).c_str());
      std::fflush(streams_.out);
    }
    std::string word;
    // An ended input counts as no. An empty line does not parse and asks again, as there is no
    // default here.
    if (!ReadAnswer(&word)) return false;
    MessageBoxResult answer;
    if (ParseMessageBoxAnswer(word, MessageBoxButtons::kYesNo, &answer)) {
      return answer == MessageBoxResult::kYes;
    }
  }
}

void ConsoleWindow::EndWindow() {
  std::lock_guard<std::mutex> lock(mu_);
  ClearBarsLocked();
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
  if (!streams_.json) {
    // Both bars share one line, so a change to either redraws the whole line from the stored
    // progress, and the arguments are not needed.
    DrawBarsLocked();
    return;
  }
  TransferSnapshot transfer;
  // Building the event also fills `transfer` through CurrentFileLocked, so the transfer's fields
  // can be added only afterwards.
  json event = {{"event", "progress"},
                {"bar", which == ProgressBar::kOverall ? "overall" : "current"},
                {"position", numbers.position},
                {"minimum", numbers.minimum},
                {"maximum", numbers.maximum},
                {"file", CurrentFileLocked(&transfer)}};
  if (transfer.active) {
    event["bytes"] = transfer.bytes;
    event["total"] = transfer.total;
    event["bytes_per_second"] = transfer.bytes_per_second;
  }
  EmitLocked(event);
}

// Read afresh on each call; only exactly "1" counts as held.
bool EnvironmentKeyboard::ShiftHeld() { return GetSetting(Setting::kShiftKey) == "1"; }
bool EnvironmentKeyboard::CtrlHeld() { return GetSetting(Setting::kCtrlKey) == "1"; }

}  // namespace vx::ui
