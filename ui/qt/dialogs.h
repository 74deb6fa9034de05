// The updater's modal dialogs: the optional content offer and the message
// boxes, in the language the catalogue chose.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "records/window.h"

namespace vx::ui {

// Asks whether to get an optional package. Result 1 for the accept button,
// 2 for every other way out; the web button opens the package's page first.
class COptionalContentDialog : public QDialog {
 public:
  // `font` is the template's font in the language's face (TemplateFont).
  COptionalContentDialog(QWidget* owner, const ContentOffer& offer, const QFont& font);
  // 1 when the check box was ticked at its last click.
  int NeverNotify() const { return never_notify_; }
  // Runs the dialog modally.
  ContentOfferAnswer Ask();

  QPushButton* accept_button() const { return accept_; }
  QPushButton* web_button() const { return web_; }
  QPushButton* decline_button() const { return decline_; }
  QCheckBox* never_box() const { return never_; }

 private:
  ContentOffer offer_;
  int never_notify_ = 0;
  QPlainTextEdit* message_;
  QLabel* size_line_;
  QLabel* time_line_;
  QCheckBox* never_;
  QPushButton* accept_;
  QPushButton* web_;
  QPushButton* decline_;
};

// A message box with the caption, buttons and icon asked for; its buttons
// speak the catalogue's language. Returns the button pressed (closing the box
// counts as its Cancel or No button, or OK where it has only that).
MessageBoxResult RunMessageBox(QWidget* owner, const QString& text, const QString& caption,
                               MessageBoxButtons buttons, MessageBoxIcon icon);

// Puts the standard buttons' texts into the language of the catalogue's
// offset (English for offset 0).
void UseButtonLanguage(int language_offset);

}  // namespace vx::ui
