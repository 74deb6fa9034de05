/*
 * Builds the offer dialog from a table of template items and shows message boxes through
 * QMessageBox, translating the program's button and answer values to Qt's and back. The offer's
 * buttons end it with 1 or 2, which Ask returns together with the check box's state. RunMessageBox
 * sets the button language first; UseButtonLanguage keeps at most one translator installed for the
 * whole process and swaps it only when the offset changes.
 */
#include "ui/qt/dialogs.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <memory>

#include "records/installation_context.h"
#include "ui/qt/look.h"
#include "ui/window/dialog_units.h"
#include "ui/window/links.h"
#include "ui/window/message_box.h"

namespace vx::ui {
namespace {

QRect Units(const DialogRect& units) {
  const PixelRect r = DialogUnitsToPixels(units);
  return QRect(r.left, r.top, r.width, r.height);
}

QString Text(const std::string& text) { return LabelText(text); }

struct OffsetLocale {
  int offset;
  const char* locale;
};

// Pairs a catalogue offset with the locale in the name of Qt's own translation file. An offset
// that is not listed, such as 0, gets no translator and keeps Qt's built-in English.
constexpr OffsetLocale kLocales[] = {
    {200, "fr"},  {400, "de"},  {600, "es"},  {800, "it"},
    {1000, "ko"}, {1200, "pl"}, {1400, "ja"}, {1600, "ru"},
};

}  // namespace

COptionalContentDialog::COptionalContentDialog(QWidget* owner, const ContentOffer& offer,
                                               const QFont& font)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      offer_(offer) {
  // Not the owner's font: the main window's language font is sized for its
  // own buttons, and clips these, which the template sized in 8-point units.
  setFont(font);
  setFixedSize(Units(kOfferDialog).size());
  setWindowTitle(Text(offer.title));
  // The control pointers have no initial values, so the table must hold the check box and all
  // three buttons, which are used after the loop.
  for (const TemplateItem& item : kOfferItems) {
    const QString text = Text(OfferText(offer, item.id));
    QWidget* control = nullptr;
    switch (item.kind) {
      case TemplateKind::kReadOnlyEdit:
        message_ = new QPlainTextEdit(this);
        message_->setReadOnly(true);
        message_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        message_->setPlainText(text);
        control = message_;
        break;
      case TemplateKind::kLabel:
        // Any label that is not the size line is stored as the time line.
        control = new QLabel(text, this);
        (item.id == kOfferSizeLine ? size_line_ : time_line_) = static_cast<QLabel*>(control);
        break;
      case TemplateKind::kCheckBox:
        never_ = new QCheckBox(text, this);
        control = never_;
        break;
      case TemplateKind::kDefaultButton:
      case TemplateKind::kButton: {
        auto* button = new QPushButton(text, this);
        if (item.id == kOfferAccept) accept_ = button;
        if (item.id == kOfferWeb) web_ = button;
        if (item.id == kOfferDecline) decline_ = button;
        control = button;
        break;
      }
    }
    QRect place = Units(item.rect);
    // Qt's check box draws its box taller than the 9 units the template gives it.
    if (item.kind == TemplateKind::kCheckBox) place.adjust(0, -2, 0, 2);
    // A check box 15 pixels high is placed 19 high here, still centred on its template position.
    control->setGeometry(place);
  }
  // Push buttons in a dialog are auto-default, and a focused one would take the Enter key. With
  // that off, Enter goes to the accept button even when one of these has the focus.
  for (QPushButton* button : {web_, decline_}) button->setAutoDefault(false);
  accept_->setDefault(true);
  accept_->setFocus();

  // clicked does not fire for setChecked, so ticking the box from code leaves never_notify_ as it
  // was.
  QObject::connect(never_, &QCheckBox::clicked, this,
                   [this](bool checked) { never_notify_ = checked ? 1 : 0; });
  QObject::connect(accept_, &QPushButton::clicked, this, [this] { done(1); });
  QObject::connect(decline_, &QPushButton::clicked, this, [this] { done(2); });
  QObject::connect(web_, &QPushButton::clicked, this, [this] {
    // Only a web address is opened; anything else fails as the shell would, silently.
    OpenWebAddress(offer_.url);
    done(2);
  });
}

ContentOfferAnswer COptionalContentDialog::Ask() {
  const int result = exec();
  // Escape and the title bar's close button make exec return 0, which becomes 2 here. The check
  // box's state is returned with either answer.
  return {result == 1 ? 1 : 2, never_notify_};
}

MessageBoxResult RunMessageBox(QWidget* owner, const QString& text, const QString& caption,
                               MessageBoxButtons buttons, MessageBoxIcon icon) {
  auto standard_of = [](MessageBoxResult result) {
    switch (result) {
      case MessageBoxResult::kCancel:
        return QMessageBox::Cancel;
      case MessageBoxResult::kYes:
        return QMessageBox::Yes;
      case MessageBoxResult::kNo:
        return QMessageBox::No;
      case MessageBoxResult::kRetry:
        return QMessageBox::Retry;
      case MessageBoxResult::kOk:
        break;
    }
    return QMessageBox::Ok;
  };
  QMessageBox::StandardButtons standard;
  // The buttons are combined as flags, so their order on screen is Qt's choice and not that of
  // BoxButtonsOf.
  for (const BoxButton& button : BoxButtonsOf(buttons, 0)) standard |= standard_of(button.result);
  const QMessageBox::StandardButton escape = standard_of(EscapeAnswer(buttons));
  QMessageBox::Icon shown = QMessageBox::NoIcon;
  switch (icon) {
    case MessageBoxIcon::kNone:
      break;
    case MessageBoxIcon::kInformation:
      shown = QMessageBox::Information;
      break;
    case MessageBoxIcon::kWarning:
      shown = QMessageBox::Warning;
      break;
    case MessageBoxIcon::kError:
      shown = QMessageBox::Critical;
      break;
    case MessageBoxIcon::kQuestion:
      shown = QMessageBox::Question;
      break;
  }
  // Done before the box is built, because its standard buttons take their texts as they are made.
  UseButtonLanguage(g_install.LanguageOffset);
  QMessageBox box(shown, caption, text, standard, owner);
  // A dialog is a window of its own and does not inherit its owner's font.
  if (owner) box.setFont(owner->font());
  // Closing the box then gives the answer EscapeAnswer names, not one Qt picks from the button
  // roles.
  box.setEscapeButton(escape);
  switch (box.exec()) {
    case QMessageBox::Cancel:
      return MessageBoxResult::kCancel;
    case QMessageBox::Yes:
      return MessageBoxResult::kYes;
    case QMessageBox::No:
      return MessageBoxResult::kNo;
    case QMessageBox::Retry:
      return MessageBoxResult::kRetry;
    default:
      return MessageBoxResult::kOk;
  }
}

void UseButtonLanguage(int language_offset) {
  static std::unique_ptr<QTranslator> installed;
  static int installed_offset = 0;
  // The offset starts at 0, so a run that stays in English never touches the translators.
  if (language_offset == installed_offset) return;
  if (installed) QCoreApplication::removeTranslator(installed.get());
  installed.reset();
  // Recorded before loading, so a translation file that cannot be loaded is not tried again for
  // every box; the buttons stay English until the offset changes.
  installed_offset = language_offset;
  for (const OffsetLocale& entry : kLocales) {
    if (entry.offset != language_offset) continue;
    auto translator = std::make_unique<QTranslator>();
    // Offset 400, for example, loads qtbase_de from Qt's translations folder.
    if (translator->load(QStringLiteral("qtbase_") + QLatin1String(entry.locale),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      // Qt keeps only the pointer, so installed has to own the translator for as long as it is in
      // use.
      QCoreApplication::installTranslator(translator.get());
      installed = std::move(translator);
    }
  }
}

}  // namespace vx::ui
