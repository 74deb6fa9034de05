// The Win32 window's look: texts for the wide API, fonts per character set
// among the faces this system has, and the artwork built into the program
// as resources.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/windows_api.h"
#include "records/window.h"

namespace vx::ui {

// The resources of the window's artwork (resources.rc, made by the build).
enum ArtworkId : int {
  kIconWindow = 128,
  kBitmapBackground = 129,
  kBitmapScrollUp = 133,
  kBitmapScrollDown = 134,
  kBitmapButton = 135,
  kBitmapThumb = 140,
};
inline constexpr wchar_t kBitmapMinimizeUp[] = L"IDB_BITMAP_MINIMIZEU";
inline constexpr wchar_t kBitmapMinimizeDown[] = L"IDB_BITMAP_MINIMIZED";
inline constexpr wchar_t kBitmapCloseUp[] = L"IDB_BITMAP_CLOSEU";
inline constexpr wchar_t kBitmapCloseDown[] = L"IDB_BITMAP_CLOSED";

// A GDI object (font, bitmap, brush) that is deleted with its owner.
template <class Handle>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(Handle handle) : handle_(handle) {}
  ~GdiObject() { Reset(); }
  GdiObject(GdiObject&& other) noexcept : handle_(other.Release()) {}
  GdiObject& operator=(GdiObject&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Reset(Handle handle = nullptr) {
    if (handle_) DeleteObject(handle_);
    handle_ = handle;
  }
  Handle Release() {
    Handle handle = handle_;
    handle_ = nullptr;
    return handle;
  }

 private:
  Handle handle_ = nullptr;
};
using Font = GdiObject<HFONT>;
using Bitmap = GdiObject<HBITMAP>;
using Brush = GdiObject<HBRUSH>;

inline COLORREF ToColorRef(uint32_t bgr) { return static_cast<COLORREF>(bgr & 0xFFFFFF); }

// A UTF-8 text of the logic for a control; line ends as "\r\n", which the
// edit controls need and the labels show as well.
std::wstring ControlText(std::string_view text);
std::string FromControlText(std::wstring_view text);

// --- fonts ---------------------------------------------------------------------

// The families this system has that can show a character set (vertical
// faces, "@...", left out).
std::vector<std::string> FamiliesFor(int charset);
// The face the window uses for a character set: the one Windows has, else one
// of this system's that shows it (under Wine, the system's own fonts through
// fontconfig); `requested` first when given. Empty when none shows the set.
std::wstring FaceForCharset(int charset, std::string_view requested = {});
// The window's own face: "Arial", or its metric twin where it is missing.
std::wstring DialogFace();
// The 8-point font's height in pixels on this screen (negative: the em size).
int DialogFontHeight();
// A font of `face` with a Windows font height (negative: pixels of the em,
// positive: of the character cell).
Font MakeFont(const std::wstring& face, int height, int weight = FW_NORMAL, bool underline = false,
              int charset = DEFAULT_CHARSET);
// The window's dialog font: the dialog face at 8 points.
Font MakeDialogFont();
// The font of a template laid out in the 8-point dialog units, in `face`
// (empty: the dialog face), sized so that its texts fit what the template
// sized for the dialog font.
Font MakeTemplateFont(const std::wstring& face);
// The font a language asks for, in the face its character set finds here;
// an empty font when none shows the set.
Font MakeLanguageFont(const LanguageFont& request);
// The face and the height a font was made with.
std::wstring FaceOf(HFONT font);
int HeightOf(HFONT font);
// The font's line: the height of its character cell, and the part of it
// above the em.
int LineHeightOf(HFONT font);
int InternalLeadingOf(HFONT font);
// The width and height of a text (one line) in a font.
SIZE TextExtent(HFONT font, const std::wstring& text);

// --- artwork -----------------------------------------------------------------------

// A bitmap of the program's resources as a 32-bit picture whose colours are
// premultiplied by their alpha, ready for AlphaBlend; empty when missing.
Bitmap LoadArtwork(const wchar_t* name);
inline Bitmap LoadArtwork(int id) { return LoadArtwork(MAKEINTRESOURCEW(id)); }
// A picture file (a skin) at its own size; empty when it is not one.
Bitmap LoadPictureFile(const std::wstring& path);
SIZE BitmapSize(HBITMAP bitmap);
// Copies part of a picture to `dc`: blended by its alpha when it has one and
// `blend` holds (a skin file's fourth byte is no alpha: it is copied).
void DrawPicture(HDC dc, HBITMAP picture, int x, int y, int source_x, int source_y, int width,
                 int height, bool blend = true);

}  // namespace vx::ui
