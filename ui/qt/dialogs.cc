#include "ui/qt/dialogs.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <memory>

#include "records/installation_context.h"
#include "ui/qt/links.h"
#include "ui/qt/look.h"

namespace vx::ui {
namespace {

// Dialog units of the template in pixels, with the 6 x 13 base units of its
// 8-point font.
QRect Units(int x, int y, int w, int h) {
  return QRect(x * 6 / 4, y * 13 / 8, w * 6 / 4, h * 13 / 8);
}

QString Text(const std::string& text) { return LabelText(text); }

struct OffsetLocale {
  int offset;
  const char* locale;
};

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
  setFixedSize(Units(0, 0, 227, 111).size());
  setWindowTitle(Text(offer.title));
  message_ = new QPlainTextEdit(this);
  message_->setGeometry(Units(7, 5, 213, 30));
  message_->setReadOnly(true);
  message_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  message_->setPlainText(Text(offer.message));
  size_line_ = new QLabel(Text(offer.size_line), this);
  size_line_->setGeometry(Units(7, 45, 213, 11));
  time_line_ = new QLabel(Text(offer.time_line), this);
  time_line_->setGeometry(Units(7, 58, 213, 10));
  never_ = new QCheckBox(Text(offer.never_notify_text), this);
  never_->setGeometry(Units(7, 74, 213, 9).adjusted(0, -2, 0, 2));
  accept_ = new QPushButton(Text(offer.accept_text), this);
  accept_->setGeometry(Units(7, 90, 64, 14));
  web_ = new QPushButton(Text(offer.web_text), this);
  web_->setGeometry(Units(79, 89, 69, 15));
  decline_ = new QPushButton(Text(offer.decline_text), this);
  decline_->setGeometry(Units(156, 90, 64, 14));
  for (QPushButton* button : {web_, decline_}) button->setAutoDefault(false);
  accept_->setDefault(true);
  accept_->setFocus();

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
  return {result == 1 ? 1 : 2, never_notify_};
}

MessageBoxResult RunMessageBox(QWidget* owner, const QString& text, const QString& caption,
                               MessageBoxButtons buttons, MessageBoxIcon icon) {
  QMessageBox::StandardButtons standard = QMessageBox::Ok;
  QMessageBox::StandardButton escape = QMessageBox::Ok;
  switch (buttons) {
    case MessageBoxButtons::kOk:
      break;
    case MessageBoxButtons::kOkCancel:
      standard = QMessageBox::Ok | QMessageBox::Cancel;
      escape = QMessageBox::Cancel;
      break;
    case MessageBoxButtons::kYesNo:
      standard = QMessageBox::Yes | QMessageBox::No;
      escape = QMessageBox::No;
      break;
    case MessageBoxButtons::kYesNoCancel:
      standard = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      escape = QMessageBox::Cancel;
      break;
    case MessageBoxButtons::kRetryCancel:
      standard = QMessageBox::Retry | QMessageBox::Cancel;
      escape = QMessageBox::Cancel;
      break;
  }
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
  UseButtonLanguage(g_install.LanguageOffset);
  QMessageBox box(shown, caption, text, standard, owner);
  if (owner) box.setFont(owner->font());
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
  if (language_offset == installed_offset) return;
  if (installed) QCoreApplication::removeTranslator(installed.get());
  installed.reset();
  installed_offset = language_offset;
  for (const OffsetLocale& entry : kLocales) {
    if (entry.offset != language_offset) continue;
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QStringLiteral("qtbase_") + QLatin1String(entry.locale),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(translator.get());
      installed = std::move(translator);
    }
  }
}

}  // namespace vx::ui
