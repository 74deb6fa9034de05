// The console front end: the updater's window on a terminal, or a stream of
// JSON events for the programs that drive the updater.
//
// Text: log lines go to `out`, coloured when it is a terminal; the two
// progress bars, the current file and the transfer speed are drawn on one
// line of `err` when it is a terminal. Message boxes and the optional content
// offer are prompts when there is an input to ask; otherwise they take their
// setting (VXUPDATE_ANSWER, VXUPDATE_OFFER) or their default answer.
//
// Events: every line of `out` is one JSON object with an "event" member:
// "log", "status", "progress", "message_box" and "offer" come from here, the
// session's own events from the console program (Emit). Nothing else is
// written to `out`, and nobody is asked.
//
// Every call may come from the worker or the main thread; output of two
// calls never interleaves.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/system.h"
#include "records/window.h"
#include "ui/console/console_input.h"
#include "ui/console/transfer_meter.h"

namespace vx::ui {

struct ConsoleStreams {
  FILE* out = stdout;
  FILE* err = stderr;
  LineSource* input = nullptr;  // answers from a person; null: nobody to ask
  bool json = false;            // events instead of text
  bool colour = false;          // `out` is a terminal
  bool bars = false;            // `err` is a terminal
  // `out` or `err` is a console that takes its colours, the clearing of a line
  // and its title as calls (platform::Term()) rather than as ANSI sequences.
  bool out_calls = false;
  bool err_calls = false;
  bool title_calls = false;              // the title too, on a terminal that takes sequences
  const TransferMeter* meter = nullptr;  // the transfers' file and speed; may be null
};

class ConsoleWindow : public UpdaterWindow {
 public:
  explicit ConsoleWindow(const ConsoleStreams& streams);

  void AppendLogLine(std::string_view line, uint32_t colour) override;
  void SetTitle(std::string_view title) override;
  void SetStatusLine(std::string_view text) override;
  void SetUpdateButton(bool enabled, bool focused) override;
  void SetUpdateCaption(std::string_view caption) override;
  void SetCancelCaption(std::string_view caption) override;
  MessageBoxResult ShowMessageBox(std::string_view text, std::string_view caption,
                                  MessageBoxButtons buttons, MessageBoxIcon icon) override;
  ContentOfferAnswer OfferOptionalContent(const ContentOffer& offer) override;
  void EndWindow() override;

  // Writes one event (JSON mode) or nothing (text mode).
  void Emit(const nlohmann::ordered_json& event);
  // Writes a line of the console's own (text mode), clear of the bars.
  void Say(std::string_view text);
  // Asks a yes/no question; false when nobody answers yes.
  bool AskYesNo(std::string_view question);

  bool Ended() const;
  bool UpdateEnabled() const;
  bool Interactive() const { return streams_.input != nullptr && !streams_.json; }

 protected:
  void PaintProgress(ProgressBar which, const ProgressNumbers& numbers) override;

 private:
  void ClearBarsLocked();
  void DrawBarsLocked();
  void EmitLocked(const nlohmann::ordered_json& event);
  // The file the work is on: the transfer's, else the one being patched.
  std::string CurrentFileLocked(TransferSnapshot* transfer) const;
  bool ReadAnswer(std::string* word);

  ConsoleStreams streams_;
  mutable std::mutex mu_;
  bool bars_shown_ = false;
  std::string drawn_;
  bool ended_ = false;
  bool update_enabled_ = false;
  std::string patched_file_;
};

// The answer that a text gives to a message box, as the prompts read it:
// yes/no/ok/cancel/retry and their first letters, where the box offers them.
bool ParseMessageBoxAnswer(std::string_view text, MessageBoxButtons buttons,
                           MessageBoxResult* answer);
// The answer when a prompt was cut short: Cancel or No where the box has one.
MessageBoxResult RefusalAnswer(MessageBoxButtons buttons);
// An offer answer as the setting VXUPDATE_OFFER gives it: "get", "web" or
// "no", with ",never" to tick the box. False for any other text.
bool ParseOfferAnswer(std::string_view text, int* result, bool* web, bool* never_notify);

// SHIFT and CTRL from VXUPDATE_SHIFT and VXUPDATE_CTRL.
class EnvironmentKeyboard : public platform::Keyboard {
 public:
  bool ShiftHeld() override;
  bool CtrlHeld() override;
};

}  // namespace vx::ui
