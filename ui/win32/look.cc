/*
 * Turns UTF-8 texts into what Win32 controls take, finds and makes GDI fonts, and loads, measures
 * and draws bitmaps. A font starts from a character set: the families installed here are
 * enumerated, one is picked with the preferred faces first, and its name goes into a LOGFONT with
 * a height in pixels. Fonts and loaded bitmaps come back in owning wrappers, empty on failure, so
 * callers test the wrapper. The measuring functions borrow a screen device context for one call
 * and leave nothing selected in it.
 */
#include "ui/win32/look.h"

#include <algorithm>

#include "platform/win32/utf16.h"
#include "ui/window/dialog_units.h"
#include "ui/window/fonts.h"

namespace vx::ui {
namespace {

using platform::win32::ToUtf16;
using platform::win32::ToUtf8;

// A device context of the screen for measuring, with one font selected.
class MeasuringDc {
 public:
  // A null font measures with the stock GUI font, so the line height and extent functions still
  // give usable numbers.
  explicit MeasuringDc(HFONT font) : dc_(GetDC(nullptr)) {
    old_ = SelectObject(dc_, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  }
  // The old font goes back before the context is released; GDI does not delete a font that is
  // still selected, and callers delete theirs right after measuring.
  ~MeasuringDc() {
    SelectObject(dc_, old_);
    ReleaseDC(nullptr, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

int CALLBACK CollectFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM data) {
  auto* families = reinterpret_cast<std::vector<std::string>*>(data);
  if (font->lfFaceName[0] == L'@') return 1;  // a face for vertical text
  std::string name = ToUtf8(font->lfFaceName);
  // The enumeration reports a family again for each style and script, so a name already collected
  // is skipped. Returning 1 keeps the enumeration going.
  if (std::find(families->begin(), families->end(), name) == families->end()) {
    families->push_back(std::move(name));
  }
  return 1;
}

std::vector<std::string_view> PreferredFaces(int charset) {
  std::vector<std::string_view> faces = WindowsFacesFor(charset);
  if (faces.empty()) faces.assign(std::begin(kDialogFaces), std::end(kDialogFaces));
  return faces;
}

}  // namespace

std::wstring ControlText(std::string_view text) {
  std::wstring wide = ToUtf16(text);
  std::wstring out;
  out.reserve(wide.size() + 8);
  for (size_t i = 0; i < wide.size(); ++i) {
    // Adds "\r" just before a bare "\n": "a\nb" becomes "a\r\nb", while "a\r\nb" stays as it is
    // and gets no second "\r".
    if (wide[i] == L'\n' && (i == 0 || wide[i - 1] != L'\r')) out.push_back(L'\r');
    out.push_back(wide[i]);
  }
  return out;
}

std::string FromControlText(std::wstring_view text) { return ToUtf8(text); }

std::vector<std::string> FamiliesFor(int charset) {
  std::vector<std::string> families;
  // The face name stays empty, which makes the enumeration cover the families of the whole system
  // that have this character set.
  LOGFONTW wanted{};
  wanted.lfCharSet = static_cast<BYTE>(charset);
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &wanted, CollectFamily, reinterpret_cast<LPARAM>(&families), 0);
  ReleaseDC(nullptr, dc);
  return families;
}

std::wstring FaceForCharset(int charset, std::string_view requested) {
  std::vector<std::string_view> preferred;
  if (!requested.empty()) preferred.push_back(requested);
  for (std::string_view face : PreferredFaces(charset)) preferred.push_back(face);
  return ToUtf16(PickCharsetFamily(charset, FamiliesFor(charset), preferred));
}

std::wstring DialogFace() {
  // Looked up once, at the first call, and kept for the life of the process, because enumerating
  // the fonts is slow work for a value asked for so often.
  static const std::wstring face = [] {
    std::wstring found = FaceForCharset(ANSI_CHARSET);
    return found.empty() ? std::wstring(L"Arial") : found;
  }();
  return face;
}

int DialogFontHeight() {
  HDC dc = GetDC(nullptr);
  // Points to pixels, rounded to nearest: 8 points at 96 dots per inch are 8 * 96 / 72 = 10.67, so
  // 11, returned as -11 because a negative height means the em.
  const int height = -MulDiv(kDialogPoints, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(nullptr, dc);
  return height;
}

Font MakeFont(const std::wstring& face, int height, int weight, bool underline, int charset) {
  LOGFONTW font{};
  font.lfHeight = height;
  font.lfWeight = weight;
  font.lfUnderline = underline ? TRUE : FALSE;
  font.lfCharSet = static_cast<BYTE>(charset);
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  // A longer name is cut to 31 characters and its terminator, the room LOGFONT has.
  lstrcpynW(font.lfFaceName, face.c_str(), LF_FACESIZE);
  return Font(CreateFontIndirectW(&font));
}

Font MakeDialogFont() { return MakeFont(DialogFace(), DialogFontHeight()); }

Font MakeTemplateFont(const std::wstring& face) {
  if (face.empty()) return MakeDialogFont();
  const Font dialog = MakeDialogFont();
  // The search works with positive em sizes, hence the sign turned here and turned back for
  // MakeFont. Each size tried makes a real font, measures its line and deletes it again.
  const int pixels =
      TemplateFontPixels(-DialogFontHeight(), LineHeightOf(dialog.get()), [&](int size) {
        const Font candidate = MakeFont(face, -size);
        return LineHeightOf(candidate.get());
      });
  return MakeFont(face, -pixels);
}

Font MakeLanguageFont(const LanguageFont& request) {
  const std::wstring face = FaceForCharset(request.charset, request.face);
  if (face.empty()) return Font();
  return MakeFont(face, request.height, request.weight, false, request.charset);
}

std::wstring FaceOf(HFONT font) {
  LOGFONTW made{};
  if (!font || !GetObjectW(font, sizeof made, &made)) return {};
  return made.lfFaceName;
}

int HeightOf(HFONT font) {
  LOGFONTW made{};
  if (!font || !GetObjectW(font, sizeof made, &made)) return 0;
  return made.lfHeight;
}

int LineHeightOf(HFONT font) {
  MeasuringDc dc(font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc.get(), &metrics);
  return metrics.tmHeight;
}

int InternalLeadingOf(HFONT font) {
  MeasuringDc dc(font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc.get(), &metrics);
  return metrics.tmInternalLeading;
}

SIZE TextExtent(HFONT font, const std::wstring& text) {
  MeasuringDc dc(font);
  SIZE size{};
  GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
  return size;
}

Bitmap LoadArtwork(const wchar_t* name) {
  auto* bitmap = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bitmap) return Bitmap();
  DIBSECTION dib{};
  // GetObject fills a whole DIBSECTION only for a bitmap whose pixels are in reach, which
  // LR_CREATEDIBSECTION asks for. Pictures of other depths have no alpha and are returned as
  // loaded.
  if (GetObjectW(bitmap, sizeof dib, &dib) == sizeof dib && dib.dsBm.bmBitsPixel == 32 &&
      dib.dsBm.bmBits) {
    // AlphaBlend takes colours already multiplied by their alpha.
    auto* pixel = static_cast<BYTE*>(dib.dsBm.bmBits);
    const size_t count = static_cast<size_t>(dib.dsBm.bmWidth) * std::abs(dib.dsBm.bmHeight);
    for (size_t i = 0; i < count; ++i, pixel += 4) {
      // For example, a colour of 200 at alpha 128 becomes 200 * 128 / 255 = 100. The alpha byte
      // itself is left alone, and this must be done once per picture.
      for (int c = 0; c < 3; ++c) pixel[c] = static_cast<BYTE>(pixel[c] * pixel[3] / 255);
    }
  }
  return Bitmap(bitmap);
}

Bitmap LoadPictureFile(const std::wstring& path) {
  return Bitmap(static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                                                LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
}

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  if (!bitmap || !GetObjectW(bitmap, sizeof info, &info)) return {0, 0};
  return {info.bmWidth, std::abs(info.bmHeight)};
}

void DrawPicture(HDC dc, HBITMAP picture, int x, int y, int source_x, int source_y, int width,
                 int height, bool blend) {
  if (!picture || width <= 0 || height <= 0) return;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, picture);
  BITMAP info{};
  GetObjectW(picture, sizeof info, &info);
  if (blend && info.bmBitsPixel == 32) {
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, x, y, width, height, source, source_x, source_y, width, height, blend);
  } else {
    BitBlt(dc, x, y, width, height, source, source_x, source_y, SRCCOPY);
  }
  // A bitmap can be selected into one device context at a time, so the picture is released here
  // for the next drawing, and the context is deleted after it.
  SelectObject(source, old);
  DeleteDC(source);
}

}  // namespace vx::ui
