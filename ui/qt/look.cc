/*
 * Turns the window layer's plain values into Qt fonts, pictures and label texts. DialogFont is the
 * base that TemplateFont measures against and falls back to. FamilyForCharset maps a character set
 * number to a Qt writing system and lets PickCharsetFamily choose among the installed families,
 * and MakeLanguageFont builds a sized font on the result. Nothing is kept between calls.
 */
#include "ui/qt/look.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <span>

#include "resources/embedded.h"
#include "ui/window/dialog_units.h"
#include "ui/window/fonts.h"

namespace vx::resources {
// The artwork that the build draws (scripts/make-artwork.py).
std::span<const EmbeddedFile> ArtworkFiles();
}  // namespace vx::resources

namespace vx::ui {
namespace {

struct CharsetSystem {
  int charset;
  QFontDatabase::WritingSystem system;
};

constexpr CharsetSystem kCharsets[] = {
    {128, QFontDatabase::Japanese},           {129, QFontDatabase::Korean},
    {136, QFontDatabase::TraditionalChinese}, {134, QFontDatabase::SimplifiedChinese},
    {204, QFontDatabase::Cyrillic},           {238, QFontDatabase::Latin},
};

}  // namespace

QFont DialogFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  return font;
}

QFont TemplateFont(const QString& face) {
  const QFont base = DialogFont();
  if (face.isEmpty()) return base;
  QFont font(face);
  font.setPixelSize(
      TemplateFontPixels(base.pixelSize(), QFontMetrics(base).height(), [&](int size) {
        // Each trial size is set on the font itself, so that the metrics are this face's own; the
        // outer call then replaces the last trial with the chosen size.
        font.setPixelSize(size);
        return QFontMetrics(font).height();
      }));
  font.setFamilies({face, base.family()});
  return font;
}

QString FamilyForCharset(int charset) {
  for (const CharsetSystem& entry : kCharsets) {
    if (entry.charset != charset) continue;
    std::vector<std::string> families;
    for (const QString& family : QFontDatabase::families(entry.system)) {
      families.push_back(family.toStdString());
    }
    return QString::fromStdString(PickCharsetFamily(charset, families));
  }
  return {};
}

bool MakeLanguageFont(const LanguageFont& request, QFont* font) {
  const QString family = FamilyForCharset(request.charset);
  if (family.isEmpty()) return false;
  QFont made(family);
  made.setWeight(request.weight >= 700 ? QFont::Bold : QFont::Normal);
  made.setItalic(false);
  made.setUnderline(false);
  made.setStrikeOut(false);
  // A Windows font height above zero is the character cell's height.
  made.setPixelSize(request.height);
  const int cell = QFontMetrics(made).height();
  // Scales the first size by the wanted height over the measured cell: a height of 16 that gave a
  // cell of 18 becomes 16 * 16 / 18 = 14. The check avoids a division by zero, and the lower bound
  // keeps the pixel size above zero.
  if (cell > 0) made.setPixelSize(std::max(1, request.height * request.height / cell));
  *font = made;
  return true;
}

QPixmap Artwork(std::string_view name) {
  for (const resources::EmbeddedFile& file : resources::ArtworkFiles()) {
    if (name == file.name) {
      QPixmap pixmap;
      pixmap.loadFromData(file.data, static_cast<uint>(file.size), "PNG");
      return pixmap;
    }
  }
  return {};
}

QString LabelText(std::string_view text) {
  QString label = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  label.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return label;
}

}  // namespace vx::ui
