#include "ui/win32/rich_edit.h"

#include <richedit.h>
#include <windowsx.h>

#include <algorithm>

#include "records/message_text.h"
#include "ui/window/dialog_units.h"
#include "ui/window/layout.h"

namespace vx::ui {
namespace {

constexpr UINT kCopyAll = 1;

// The rich text control's class, from the system's library (loaded once, for
// the life of the process).
const wchar_t* RichEditClass() {
  static const bool loaded = LoadLibraryW(L"riched20.dll") != nullptr;
  (void)loaded;
  return RICHEDIT_CLASSW;
}

}  // namespace

CCustomRichEdit::CCustomRichEdit(HWND parent, int id, const RECT& rect, const std::wstring& face) {
  Create(RichEditClass(), ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_NOHIDESEL, parent, id,
         rect);
  SendMessageW(hwnd(), EM_SETBKGNDCOLOR, 0, RGB(0, 0, 0));
  // Word wrap at the control's width.
  SendMessageW(hwnd(), EM_SETTARGETDEVICE, 0, 0);
  face_ = face;
  ApplyCharFormat(true, 0xFFFFFF);
}

void CCustomRichEdit::ApplyCharFormat(bool whole_text, uint32_t colour) {
  CHARFORMAT2W format{};
  format.cbSize = sizeof format;
  // Plain text: the control's own first font may be a bold one.
  format.dwMask = CFM_COLOR | CFM_FACE | CFM_CHARSET | CFM_SIZE | CFM_BOLD | CFM_ITALIC |
                  CFM_UNDERLINE | CFM_STRIKEOUT;
  format.dwEffects = 0;
  format.crTextColor = ToColorRef(colour);
  format.bCharSet = static_cast<BYTE>(charset_);
  lstrcpynW(format.szFaceName, face_.c_str(), LF_FACESIZE);
  // The largest size whose line fits the view's line, in whatever face.
  const int em = TemplateFontPixels(kLineHeight, kLineHeight, [&](int size) {
    const Font candidate = MakeFont(face_, -size, FW_NORMAL, false, charset_);
    return LineHeightOf(candidate.get());
  });
  HDC dc = GetDC(hwnd());
  format.yHeight = MulDiv(em, 1440, GetDeviceCaps(dc, LOGPIXELSY));  // twips
  ReleaseDC(hwnd(), dc);
  if (whole_text) {
    // Exactly nine lines in view, a face's lines being what they are.
    const Font font = MakeFont(face_, -em, FW_NORMAL, false, charset_);
    RECT view{};
    GetClientRect(hwnd(), &view);
    view.left += 2;
    view.bottom = kVisibleLogLines * LineHeightOf(font.get());
    SendMessageW(hwnd(), EM_SETRECT, 0, reinterpret_cast<LPARAM>(&view));
  }
  if (whole_text) {
    format.dwMask &= ~static_cast<DWORD>(CFM_COLOR);
    SendMessageW(hwnd(), EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
    format.dwMask |= CFM_COLOR;
    SendMessageW(hwnd(), EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  } else {
    SendMessageW(hwnd(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
}

void CCustomRichEdit::AppendLine(std::string_view text, uint32_t colour) {
  CHARRANGE kept{};
  SendMessageW(hwnd(), EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&kept));
  const int end = GetWindowTextLengthW(hwnd());
  SendMessageW(hwnd(), EM_SETSEL, end, end);
  ApplyCharFormat(false, colour);
  const std::wstring line = ControlText(text) + L"\r\n";
  SendMessageW(hwnd(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
  SendMessageW(hwnd(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&kept));
  ScrollToEnd();
}

void CCustomRichEdit::ScrollToEnd() {
  ScrollLines(LineCount() - FirstVisibleLine() - kVisibleLogLines);
}

void CCustomRichEdit::SetFace(const std::wstring& face, int charset) {
  if (face.empty()) return;
  face_ = face;
  charset_ = charset;
  ApplyCharFormat(true, 0xFFFFFF);
}

void CCustomRichEdit::CopyAll() {
  SendMessageW(hwnd(), EM_SETSEL, 0, -1);
  SendMessageW(hwnd(), WM_COPY, 0, 0);
}

std::wstring CCustomRichEdit::Text() const {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd())) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(hwnd(), text.data(), static_cast<int>(text.size()))));
  return text;
}

int CCustomRichEdit::LineCount() const {
  return static_cast<int>(SendMessageW(hwnd(), EM_GETLINECOUNT, 0, 0));
}

int CCustomRichEdit::FirstVisibleLine() const {
  return static_cast<int>(SendMessageW(hwnd(), EM_GETFIRSTVISIBLELINE, 0, 0));
}

void CCustomRichEdit::ScrollLines(int lines) {
  if (lines == 0) return;
  // To the top of the line that is to be the first visible one, in pixels:
  // the control's own line scroll counts in a line height of its own choosing.
  const int count = LineCount();
  const int target = std::clamp(FirstVisibleLine() + lines, 0, std::max(count - 1, 0));
  POINT scroll{};
  SendMessageW(hwnd(), EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scroll));
  POINTL top{};
  const LRESULT first_char = SendMessageW(hwnd(), EM_LINEINDEX, static_cast<WPARAM>(target), 0);
  SendMessageW(hwnd(), EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&top), first_char);
  scroll.y = std::max<LONG>(0, scroll.y + top.y);
  SendMessageW(hwnd(), EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scroll));
}

LRESULT CCustomRichEdit::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_MOUSEWHEEL: {
      ScrollLines(WheelLines(GET_WHEEL_DELTA_WPARAM(wparam)));
      const LRESULT result = Default(message, wparam, lparam);
      if (on_scrolled_) on_scrolled_();
      return result;
    }
    case WM_RBUTTONDOWN: {
      HMENU menu = CreatePopupMenu();
      const std::wstring copy_all = ControlText(GetMessageText(2123));
      AppendMenuW(menu, MF_STRING, kCopyAll, copy_all.c_str());
      bool chosen = false;
      if (choose_copy_all) {
        chosen = choose_copy_all(menu);
      } else {
        POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        ClientToScreen(hwnd(), &point);
        chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, point.x,
                                point.y, 0, hwnd(), nullptr) == kCopyAll;
      }
      DestroyMenu(menu);
      if (chosen) CopyAll();
      break;
    }
    case WM_CONTEXTMENU:
      return 0;  // the log's menu is its own: not the window's options
    case WM_SETFOCUS:
      // A log to read, not to type in: the control is not told, so it makes
      // no caret; the keys still come, and scroll it.
      return 0;
    case WM_KEYDOWN:
    case WM_VSCROLL: {
      const LRESULT result = Default(message, wparam, lparam);
      if (on_scrolled_) on_scrolled_();
      return result;
    }
    default:
      break;
  }
  return Default(message, wparam, lparam);
}

}  // namespace vx::ui
