#include "ui/qt/look.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <span>

#include "resources/embedded.h"

namespace vx::resources {
// The artwork that the build draws (scripts/make-artwork.py).
std::span<const EmbeddedFile> ArtworkFiles();
}  // namespace vx::resources

namespace vx::ui {
namespace {

struct CharsetFamily {
  int charset;
  QFontDatabase::WritingSystem system;
  const char* preferred_suffix;  // the regional variant of a pan-CJK family
};

constexpr CharsetFamily kCharsets[] = {
    {128, QFontDatabase::Japanese, " JP"},
    {129, QFontDatabase::Korean, " KR"},
    {136, QFontDatabase::TraditionalChinese, " TC"},
    {134, QFontDatabase::SimplifiedChinese, " SC"},
    {204, QFontDatabase::Cyrillic, ""},
    {238, QFontDatabase::Latin, ""},
};

int Rank(const QString& family, const char* suffix) {
  int rank = 0;
  if (family.contains("Mono") || family.contains("Serif")) rank += 2;
  if (*suffix && !family.endsWith(QLatin1String(suffix))) rank += 1;
  return rank;
}

}  // namespace

QFont DialogFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  return font;
}

QFont TemplateFont(const QString& face) {
  const QFont base = DialogFont();
  if (face.isEmpty()) return base;
  const int line = QFontMetrics(base).height();
  QFont font(face);
  int size = base.pixelSize();
  font.setPixelSize(size);
  // Faces made for Chinese, Japanese and Korean have taller lines than Arial
  // at the same size.
  while (size > 6 && QFontMetrics(font).height() > line) font.setPixelSize(--size);
  font.setFamilies({face, base.family()});
  return font;
}

QString FamilyForCharset(int charset) {
  for (const CharsetFamily& entry : kCharsets) {
    if (entry.charset != charset) continue;
    QString best;
    int best_rank = 1 << 20;
    for (const QString& family : QFontDatabase::families(entry.system)) {
      const int rank = Rank(family, entry.preferred_suffix);
      if (rank < best_rank) {
        best = family;
        best_rank = rank;
      }
    }
    return best;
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
