#include "ui/win32/controls.h"

#include <commctrl.h>
#include <windowsx.h>

#include "ui/window/links.h"

namespace vx::ui {
namespace {

constexpr wchar_t kControlProperty[] = L"vx.control";

PointerSource& Pointer() {
  static PointerSource source;
  return source;
}

RECT ClientRect(HWND hwnd) {
  RECT rect{};
  GetClientRect(hwnd, &rect);
  return rect;
}

// The control's rectangle in its parent's client coordinates.
RECT RectInParent(HWND hwnd) {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Draws into a picture of the item's size, then copies it in one step, so
// that a repaint never shows half of itself.
class Buffered {
 public:
  Buffered(HDC target, const RECT& rect)
      : target_(target), rect_(rect), dc_(CreateCompatibleDC(target)) {
    bitmap_ = CreateCompatibleBitmap(target, Width(), Height());
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Buffered() {
    BitBlt(target_, rect_.left, rect_.top, Width(), Height(), dc_, 0, 0, SRCCOPY);
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  int Width() const { return rect_.right - rect_.left; }
  int Height() const { return rect_.bottom - rect_.top; }

 private:
  HDC target_;
  RECT rect_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

void Fill(HDC dc, int left, int top, int right, int bottom, uint32_t colour) {
  if (right <= left || bottom <= top) return;
  const RECT rect{left, top, right, bottom};
  HBRUSH brush = CreateSolidBrush(ToColorRef(colour));
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

std::wstring WindowText(HWND hwnd) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

void RedrawNow(HWND hwnd) { RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

}  // namespace

void SetPointerSource(PointerSource source) { Pointer() = std::move(source); }

POINT PointerPosition() {
  if (Pointer()) return Pointer()();
  POINT point{};
  GetCursorPos(&point);
  return point;
}

// --- Control -----------------------------------------------------------------------

Control::~Control() {
  if (!hwnd_) return;
  RemoveWindowSubclass(hwnd_, Proc, 1);
  RemovePropW(hwnd_, kControlProperty);
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

Control* Control::From(HWND hwnd) {
  return static_cast<Control*>(GetPropW(hwnd, kControlProperty));
}

void Control::Create(const wchar_t* window_class, DWORD style, HWND parent, int id,
                     const RECT& rect) {
  hwnd_ = CreateWindowExW(0, window_class, L"", style | WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                          rect.right - rect.left, rect.bottom - rect.top, parent,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                          GetModuleHandleW(nullptr), nullptr);
  if (!hwnd_) return;
  SetPropW(hwnd_, kControlProperty, this);
  SetWindowSubclass(hwnd_, Proc, 1, reinterpret_cast<DWORD_PTR>(this));
}

LRESULT Control::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  return Default(message, wparam, lparam);
}

LRESULT Control::Default(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefSubclassProc(hwnd_, message, wparam, lparam);
}

LRESULT CALLBACK Control::Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                               DWORD_PTR data) {
  auto* control = reinterpret_cast<Control*>(data);
  if (message == WM_NCDESTROY) {
    // The window goes first (its parent is destroyed): the object stays.
    RemoveWindowSubclass(hwnd, Proc, 1);
    RemovePropW(hwnd, kControlProperty);
    control->hwnd_ = nullptr;
    return DefSubclassProc(hwnd, message, wparam, lparam);
  }
  return control->Handle(message, wparam, lparam);
}

// --- CColorButton ------------------------------------------------------------------

CColorButton::CColorButton(HWND parent, int id, POINT place, uint32_t caption_colour,
                           uint32_t disabled_colour, bool auto_repeat, PaintBeneath beneath)
    : caption_colour_(caption_colour),
      disabled_colour_(disabled_colour),
      auto_repeat_(auto_repeat),
      beneath_(std::move(beneath)) {
  Create(L"BUTTON", BS_OWNERDRAW | WS_TABSTOP, parent, id, {place.x, place.y, place.x, place.y});
}

void CColorButton::SetBitmap(Bitmap strip) {
  const SIZE size = BitmapSize(strip.get());
  strip_ = std::move(strip);
  frame_width_ = size.cx / 3;
  frame_height_ = size.cy;
  SetWindowPos(hwnd(), nullptr, 0, 0, frame_width_, frame_height_,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CColorButton::PointerInside() const {
  POINT point = PointerPosition();
  ScreenToClient(hwnd(), &point);
  const RECT client = ClientRect(hwnd());
  return PtInRect(&client, point) != FALSE;
}

void CColorButton::TimerTick(Timer timer) {
  if (timer == Timer::kRepeat && repeat_.Tick()) {
    PostMessageW(GetParent(hwnd()), WM_COMMAND, MAKEWPARAM(id(), BN_CLICKED),
                 reinterpret_cast<LPARAM>(hwnd()));
  }
  if (hovered_ && !PointerInside()) {
    hovered_ = false;
    KillTimer(hwnd(), static_cast<UINT_PTR>(Timer::kHover));
    InvalidateRect(hwnd(), nullptr, FALSE);
  }
}

LRESULT CColorButton::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_MOUSEMOVE:
      if (PointerInside() && !hovered_) {
        hovered_ = true;
        InvalidateRect(hwnd(), nullptr, FALSE);
        SetTimer(hwnd(), static_cast<UINT_PTR>(Timer::kHover), kHoverPollMs, nullptr);
      }
      break;
    case WM_LBUTTONDBLCLK:
      // A quick second click is a click too (the owner-drawn button would
      // only report a double click).
      message = WM_LBUTTONDOWN;
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (auto_repeat_) {
        repeat_.Press();
        SetTimer(hwnd(), static_cast<UINT_PTR>(Timer::kRepeat), AutoRepeat::kPeriodMs, nullptr);
      }
      break;
    case WM_LBUTTONUP:
      KillTimer(hwnd(), static_cast<UINT_PTR>(Timer::kRepeat));
      repeat_.Release();
      break;
    case WM_TIMER:
      if (wparam == static_cast<UINT_PTR>(Timer::kHover) ||
          wparam == static_cast<UINT_PTR>(Timer::kRepeat)) {
        TimerTick(static_cast<Timer>(wparam));
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      return 1;
    default:
      break;
  }
  return Default(message, wparam, lparam);
}

void CColorButton::DrawItem(const DRAWITEMSTRUCT& item) {
  Buffered buffer(item.hDC, item.rcItem);
  HDC dc = buffer.dc();
  if (beneath_) beneath_(hwnd(), dc);
  const bool pressed = item.itemState & ODS_SELECTED;
  const bool focused = item.itemState & ODS_FOCUS;
  const bool disabled = item.itemState & ODS_DISABLED;
  auto frame = [&](int index) {
    DrawPicture(dc, strip_.get(), 0, 0, index * frame_width_, 0, frame_width_, frame_height_);
  };
  const std::wstring text = WindowText(hwnd());
  auto caption = [&](uint32_t colour, int dy) {
    if (text.empty()) return;
    RECT rect{0, dy, buffer.Width(), buffer.Height() + dy};
    SetTextColor(dc, ToColorRef(colour));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  };
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old_font =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd(), WM_GETFONT, 0, 0)));
  if (!hovered_ && !pressed) frame(0);
  if (hovered_ && !pressed) frame(2);
  caption(caption_colour_, 0);
  if (focused && pressed) {
    frame(1);
    caption(caption_colour_, 1);
  }
  if (!focused && disabled) caption(disabled_colour_, 0);
  SelectObject(dc, old_font);
}

// --- CImageButton --------------------------------------------------------------------

CImageButton::CImageButton(HWND parent, int id, POINT place, Bitmap up, Bitmap down,
                           PaintBeneath beneath)
    : up_(std::move(up)), down_(std::move(down)), beneath_(std::move(beneath)) {
  const SIZE size = BitmapSize(up_.get());
  Create(L"BUTTON", BS_OWNERDRAW, parent, id,
         {place.x, place.y, place.x + size.cx, place.y + size.cy});
}

void CImageButton::DrawItem(const DRAWITEMSTRUCT& item) {
  Buffered buffer(item.hDC, item.rcItem);
  if (beneath_) beneath_(hwnd(), buffer.dc());
  HBITMAP picture = (item.itemState & ODS_SELECTED) ? down_.get() : up_.get();
  const SIZE size = BitmapSize(picture);
  DrawPicture(buffer.dc(), picture, 0, 0, 0, 0, size.cx, size.cy);
}

// --- CScrollBarThumb -----------------------------------------------------------------

CScrollBarThumb::CScrollBarThumb(HWND parent, int id, const RECT& rect, unsigned visible,
                                 uint32_t track)
    : visible_lines(visible), track_colour_(track) {
  Create(L"BUTTON", BS_OWNERDRAW, parent, id, rect);
}

void CScrollBarThumb::SetBitmap(Bitmap strip) {
  const SIZE size = BitmapSize(strip.get());
  strip_ = std::move(strip);
  frame_width_ = size.cx / 3;
  frame_height_ = size.cy;
}

int CScrollBarThumb::TrackHeight() const { return ClientRect(hwnd()).bottom; }

void CScrollBarThumb::DrawItem(const DRAWITEMSTRUCT& item) {
  Buffered buffer(item.hDC, item.rcItem);
  HDC dc = buffer.dc();
  const int track = buffer.Height();
  const int y = dragging_ ? drag_y_ : ThumbCentreRow(centre_line, line_count, track);
  const ThumbPieces pieces = PlaceThumb(track, visible_lines, line_count, y);
  Fill(dc, 0, 0, buffer.Width(), track, track_colour_);
  DrawPicture(dc, strip_.get(), 0, pieces.top, 0, 0, frame_width_, frame_height_);
  for (int row : pieces.middle_rows) {
    DrawPicture(dc, strip_.get(), 0, row, frame_width_, 0, frame_width_, frame_height_ - 1);
  }
  DrawPicture(dc, strip_.get(), 0, pieces.bottom_cap_row, 2 * frame_width_, 0, frame_width_,
              frame_height_);
}

LRESULT CScrollBarThumb::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDBLCLK:
      message = WM_LBUTTONDOWN;
      [[fallthrough]];
    case WM_LBUTTONDOWN: {
      dragging_ = true;
      drag_y_ = GET_Y_LPARAM(lparam);
      const LRESULT result = Default(message, wparam, lparam);  // captures the mouse
      RedrawNow(hwnd());
      return result;
    }
    case WM_MOUSEMOVE:
      if (dragging_) {
        drag_y_ = GET_Y_LPARAM(lparam);
        RedrawNow(hwnd());
        if (scrolled_) {
          centre_line = DragThumbTo(*scrolled_, drag_y_, TrackHeight(), line_count, visible_lines);
        }
      }
      break;
    case WM_LBUTTONUP:
      dragging_ = false;
      break;
    case WM_ERASEBKGND:
      return 1;
    default:
      break;
  }
  return Default(message, wparam, lparam);
}

// --- CCustomProgressBar --------------------------------------------------------------

CCustomProgressBar::CCustomProgressBar(HWND parent, int id, const RECT& rect, uint32_t fill,
                                       uint32_t background, uint32_t frame)
    : fill_(fill), background_(background), frame_(frame) {
  // Disabled: it takes no clicks and no focus.
  Create(L"BUTTON", BS_OWNERDRAW | WS_DISABLED, parent, id, rect);
}

void CCustomProgressBar::Show(const ProgressNumbers& numbers) {
  numbers_ = numbers;
  RedrawNow(hwnd());
}

void CCustomProgressBar::DrawItem(const DRAWITEMSTRUCT& item) {
  Buffered buffer(item.hDC, item.rcItem);
  HDC dc = buffer.dc();
  const int w = buffer.Width(), h = buffer.Height();
  const int f = ProgressFill(w, numbers_.position, numbers_.minimum, numbers_.maximum);
  Fill(dc, std::max(f, 0), 0, w, h, background_);
  if (f <= 0) return;
  Fill(dc, 0, 0, f, h, frame_);
  if (f > 2 && h > 2) Fill(dc, 1, 1, f - 1, h - 1, fill_);
}

// --- CColorStatic --------------------------------------------------------------------

CColorStatic::CColorStatic(HWND parent, int id, const RECT& rect,
                           std::function<HFONT()> parent_font)
    : parent_font_(std::move(parent_font)) {
  Create(L"STATIC", SS_LEFT | SS_NOPREFIX, parent, id, rect);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  SetBackgroundColour(static_cast<uint32_t>(face));
}

HBRUSH CColorStatic::CtlColor(HDC dc) {
  SetTextColor(dc, ToColorRef(text_colour_));
  if (Transparent()) {
    SetBkMode(dc, TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  SetBkColor(dc, ToColorRef(background_));
  return brush_.get();
}

void CColorStatic::Redraw() {
  // What shows through a transparent label is its parent's to paint.
  const RECT place = RectInParent(hwnd());
  RedrawWindow(GetParent(hwnd()), &place, nullptr,
               RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void CColorStatic::SetBackgroundColour(uint32_t colour) {
  background_ = colour;
  brush_.Reset(CreateSolidBrush(ToColorRef(colour)));
  Redraw();
}

void CColorStatic::SetTextColour(uint32_t colour) {
  text_colour_ = colour;
  Redraw();
}

void CColorStatic::SetUrl(const std::string& url) {
  url_ = url;
  // Only a link takes the mouse; a plain label lets clicks through to the window.
  LONG_PTR style = GetWindowLongPtrW(hwnd(), GWL_STYLE);
  style = url_.empty() ? (style & ~static_cast<LONG_PTR>(SS_NOTIFY)) : (style | SS_NOTIFY);
  SetWindowLongPtrW(hwnd(), GWL_STYLE, style);
  cursor_ = url_.empty() ? nullptr : LoadCursorW(nullptr, IDC_HAND);
  AutoSize();
}

void CColorStatic::SetFont(HFONT font) {
  SendMessageW(hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  AutoSize();
  Redraw();
}

void CColorStatic::SetText(const std::wstring& text) {
  if (underline_ && parent_font_ && parent_font_()) {
    LOGFONTW font{};
    GetObjectW(parent_font_(), sizeof font, &font);
    font.lfUnderline = TRUE;
    link_font_.Reset(CreateFontIndirectW(&font));
    SendMessageW(hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(link_font_.get()), FALSE);
  }
  // Hidden while it changes: the window repaints what lies beneath, so that
  // no trace of the old text stays under a transparent label.
  const RECT before = RectInParent(hwnd());
  ShowWindow(hwnd(), SW_HIDE);
  SetWindowTextW(hwnd(), text.c_str());
  ShowWindow(hwnd(), SW_SHOWNA);
  AutoSize();
  RedrawWindow(GetParent(hwnd()), &before, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  Redraw();
}

std::wstring CColorStatic::Text() const { return WindowText(hwnd()); }

void CColorStatic::SetAutoSize(bool on) {
  auto_size_ = on;
  AutoSize();
}

void CColorStatic::AutoSize() {
  if (!auto_size_ || !hwnd()) return;
  // The label keeps its top left corner (it is always aligned there).
  const std::wstring text = Text();
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd(), WM_GETFONT, 0, 0));
  HDC dc = GetDC(hwnd());
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
  RECT measured{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured,
            DT_CALCRECT | DT_NOPREFIX | DT_LEFT);
  SelectObject(dc, old);
  ReleaseDC(hwnd(), dc);
  const RECT place = RectInParent(hwnd());
  SetWindowPos(hwnd(), nullptr, place.left, place.top, measured.right, measured.bottom,
               SWP_NOZORDER | SWP_NOACTIVATE);
  RedrawWindow(GetParent(hwnd()), &place, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

LRESULT CColorStatic::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETCURSOR:
      if (cursor_) {
        SetCursor(cursor_);
        return TRUE;
      }
      break;
    case WM_LBUTTONUP: {
      const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      const RECT client = ClientRect(hwnd());
      if (!url_.empty() && PtInRect(&client, point)) OpenWebAddress(url_);
      break;
    }
    default:
      break;
  }
  return Default(message, wparam, lparam);
}

}  // namespace vx::ui
