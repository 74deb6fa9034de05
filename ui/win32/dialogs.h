// The updater's modal dialogs on Win32, made from dialog templates built in
// memory: the optional content offer, and the message boxes, whose buttons
// speak the catalogue's language.
#pragma once

#include <string>
#include <string_view>

#include "records/window.h"
#include "ui/win32/look.h"

namespace vx::ui {

// Asks whether to get an optional package. Result 1 for the accept button,
// 2 for every other way out; the web button opens the package's page first.
// The template's font is the 8-point font in `face` (empty: the dialog face),
// and its controls show their texts in the template font's size rule.
class COptionalContentDialog {
 public:
  COptionalContentDialog(HWND owner, const ContentOffer& offer, std::wstring face);
  // Runs the dialog modally.
  ContentOfferAnswer Ask();
  // 1 when the check box was ticked at its last click.
  int NeverNotify() const { return never_notify_; }

 private:
  static INT_PTR CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  void Start(HWND dialog);

  HWND owner_;
  ContentOffer offer_;
  std::wstring face_;
  Font font_;
  int never_notify_ = 0;
};

// A message box with the caption, buttons and icon asked for, its texts in
// the template font of `face` (empty: the dialog face) and its buttons in the
// language of the catalogue (English where it has no words of its own).
// Returns the button pressed; Escape and the close box answer as
// EscapeAnswer says.
MessageBoxResult RunMessageBox(HWND owner, std::string_view text, std::string_view caption,
                               MessageBoxButtons buttons, MessageBoxIcon icon,
                               const std::wstring& face);

}  // namespace vx::ui
