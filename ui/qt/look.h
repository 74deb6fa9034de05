// The window's look: colours as the game's 0x00BBGGRR values, the fonts of
// the dialog and of each character set, and the built-in artwork.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <cstdint>
#include <string_view>

#include "records/window.h"

namespace vx::ui {

inline QColor ToQColor(uint32_t bgr) {
  return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// The dialog's font: "Arial" 8 points, as pixels so that every screen shows
// the same layout (fontconfig puts a metric twin in its place).
QFont DialogFont();
// The font of a dialog template laid out in 8-point dialog units, in the
// language's `face` (none: DialogFont): the largest size whose line is no
// taller than the template font's, so that the texts fit the controls the
// template sized for it.
QFont TemplateFont(const QString& face);
// A family installed here that can show a Windows character set (128
// Shift-JIS, 129 Hangul, 136 Traditional Chinese, 134 Simplified Chinese, 204
// Cyrillic, 238 Eastern European), found through fontconfig; empty for the
// others or when none is installed.
QString FamilyForCharset(int charset);
// The font a language asks for, with `charset`'s family in place of its
// Windows face name; false when no installed family can show the charset.
bool MakeLanguageFont(const LanguageFont& request, QFont* font);

// A picture of the built-in artwork by its file name ("bitmap129.png");
// a null pixmap when it is not built in.
QPixmap Artwork(std::string_view name);

// The window operations' texts use "\r\n"; a label wants "\n".
QString LabelText(std::string_view text);

}  // namespace vx::ui
