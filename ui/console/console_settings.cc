/*
 * Checks the environment's console settings against the words that the console understands,
 * stopping at the first one that does not fit. The box and offer answers go through the same
 * parsers that read them later, so a word added to a parser is accepted here as well; the text in
 * the table's `takes` column must then be updated by hand.
 */
#include "ui/console/console_settings.h"

#include "records/settings.h"
#include "ui/console/console_window.h"

namespace vx::ui {
namespace {

// The kind of box is not known here, so a word passes if one kind offers it; these three together
// cover yes, no, cancel, ok and retry.
bool AnyBoxAnswer(const std::string& value) {
  MessageBoxResult ignored;
  for (MessageBoxButtons buttons : {MessageBoxButtons::kYesNoCancel, MessageBoxButtons::kOkCancel,
                                    MessageBoxButtons::kRetryCancel}) {
    if (ParseMessageBoxAnswer(value, buttons, &ignored)) return true;
  }
  return false;
}

bool OfferAnswer(const std::string& value) {
  int result;
  bool web, never;
  return ParseOfferAnswer(value, &result, &web, &never);
}

bool KeyState(const std::string& value) { return value == "0" || value == "1"; }

bool EventsValue(const std::string& value) { return value == "json"; }

}  // namespace

bool CheckConsoleSettings(std::string* error) {
  const struct {
    Setting setting;
    bool (*known)(const std::string&);
    const char* takes;
  } kChecks[] = {
      {Setting::kConsoleEvents, EventsValue, "json"},
      {Setting::kConsoleAnswer, AnyBoxAnswer, "yes, no, ok, cancel or retry"},
      {Setting::kConsoleOffer, OfferAnswer, "get, web or no (with \",never\")"},
      {Setting::kShiftKey, KeyState, "0 or 1"},
      {Setting::kCtrlKey, KeyState, "0 or 1"},
  };
  for (const auto& check : kChecks) {
    const std::string value = GetSetting(check.setting);
    // *error is written only on failure: a shift setting of "yes" ends in `takes 0 or 1, not
    // "yes"`.
    if (value.empty() || check.known(value)) continue;
    *error = std::string(SettingDescription(check.setting).env_name) + " takes " + check.takes +
             ", not \"" + value + "\"";
    return false;
  }
  return true;
}

}  // namespace vx::ui
