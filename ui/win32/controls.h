// The owner-drawn controls of the main window: the skinned buttons, the log's
// scroll thumb, the thin progress bars and the labels on the background
// picture. Each takes over a standard control (a push button drawn by its
// owner, a static label) through a window subclass, draws itself with GDI
// when its parent hands it the drawing request, and lives on the
// user-interface thread with its parent.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "records/window.h"
#include "ui/win32/look.h"
#include "ui/window/arithmetic.h"
#include "ui/window/log_scroll.h"

namespace vx::ui {

// The pointer's position on the screen; tests put their own in its place.
using PointerSource = std::function<POINT()>;
void SetPointerSource(PointerSource source);  // empty: the real pointer
POINT PointerPosition();

// Paints what lies beneath a control (the window's background) into a
// device context whose origin is the control's top left corner.
using PaintBeneath = std::function<void(HWND control, HDC dc)>;

// A standard control taken over: its messages pass through Handle first, and
// its parent hands it the drawing and colour requests.
class Control {
 public:
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  HWND hwnd() const { return hwnd_; }
  int id() const { return GetDlgCtrlID(hwnd_); }
  // The object that took over a window, if any.
  static Control* From(HWND hwnd);

  // The parent's WM_DRAWITEM for this control.
  virtual void DrawItem(const DRAWITEMSTRUCT& item) {}
  // The parent's WM_CTLCOLORSTATIC for this control: the brush to paint with.
  virtual HBRUSH CtlColor(HDC dc) { return nullptr; }

 protected:
  Control() = default;
  // Creates the standard control of `window_class` and takes it over.
  void Create(const wchar_t* window_class, DWORD style, HWND parent, int id, const RECT& rect);
  virtual LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Default(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  HWND hwnd_ = nullptr;
};

// A push button drawn from a strip of three frames (normal, pressed, hover)
// with its caption centred on it. Scroll buttons repeat while held.
class CColorButton : public Control {
 public:
  CColorButton(HWND parent, int id, POINT place, uint32_t caption_colour, uint32_t disabled_colour,
               bool auto_repeat, PaintBeneath beneath);
  // Takes the strip and sizes the button to one frame, keeping its place.
  void SetBitmap(Bitmap strip);
  void DrawItem(const DRAWITEMSTRUCT& item) override;

  enum class Timer : UINT_PTR { kHover = 1, kRepeat = 2 };
  // One tick of a timer (the real timers call it; tests call it themselves).
  void TimerTick(Timer timer);
  bool Hovered() const { return hovered_; }

 protected:
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  bool PointerInside() const;

  uint32_t caption_colour_, disabled_colour_;
  Bitmap strip_;
  int frame_width_ = 0, frame_height_ = 0;
  bool auto_repeat_;
  AutoRepeat repeat_;
  bool hovered_ = false;
  PaintBeneath beneath_;
};

// A button of two pictures, up and down, sized to the picture (minimize, close).
class CImageButton : public Control {
 public:
  CImageButton(HWND parent, int id, POINT place, Bitmap up, Bitmap down, PaintBeneath beneath);
  void DrawItem(const DRAWITEMSTRUCT& item) override;

 private:
  Bitmap up_, down_;
  PaintBeneath beneath_;
};

// The log's scroll thumb: a black track with a thumb of three strip frames
// (top cap, middle piece, bottom cap) whose length shows the visible share.
class CScrollBarThumb : public Control {
 public:
  CScrollBarThumb(HWND parent, int id, const RECT& rect, unsigned visible_lines,
                  uint32_t track_colour);
  void SetBitmap(Bitmap strip);
  void SetScrolled(ScrolledLines* lines) { scrolled_ = lines; }
  void DrawItem(const DRAWITEMSTRUCT& item) override;

  // The numbers the main window keeps: line count L and centre line M.
  unsigned line_count = 0;
  unsigned centre_line = 0;
  unsigned visible_lines;
  bool Dragging() const { return dragging_; }

 protected:
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  int TrackHeight() const;

  uint32_t track_colour_;
  Bitmap strip_;
  int frame_width_ = 0, frame_height_ = 0;
  bool dragging_ = false;
  int drag_y_ = 0;
  ScrolledLines* scrolled_ = nullptr;
};

// A thin progress bar: a framed filled part and a dark remainder.
class CCustomProgressBar : public Control {
 public:
  CCustomProgressBar(HWND parent, int id, const RECT& rect, uint32_t fill, uint32_t background,
                     uint32_t frame);
  // Stores the numbers and paints the bar at once.
  void Show(const ProgressNumbers& numbers);
  const ProgressNumbers& numbers() const { return numbers_; }
  void DrawItem(const DRAWITEMSTRUCT& item) override;

 private:
  uint32_t fill_, background_, frame_;
  ProgressNumbers numbers_;
};

// A label on the background: its own colours (0xFFFFFF as background shows
// what lies beneath), optionally a link that opens a web address, optionally
// sized to its text.
class CColorStatic : public Control {
 public:
  // `parent_font` gives the font of the window the label sits on.
  CColorStatic(HWND parent, int id, const RECT& rect, std::function<HFONT()> parent_font = {});
  void SetBackgroundColour(uint32_t colour);
  void SetTextColour(uint32_t colour);
  void SetUrl(const std::string& url);
  void SetText(const std::wstring& text);
  void SetAutoSize(bool on);
  void SetUnderline(bool on) { underline_ = on; }
  void SetFont(HFONT font);
  const std::string& url() const { return url_; }
  std::wstring Text() const;
  bool Transparent() const { return background_ == kTransparentLabel; }
  HCURSOR Cursor() const { return cursor_; }
  HBRUSH CtlColor(HDC dc) override;

  static constexpr uint32_t kTransparentLabel = 0xFFFFFF;

 protected:
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void AutoSize();
  void Redraw();

  uint32_t background_ = 0, text_colour_ = 0x010101;
  Brush brush_;
  std::string url_;
  Font link_font_;
  bool underline_ = false, auto_size_ = false;
  HCURSOR cursor_ = nullptr;
  std::function<HFONT()> parent_font_;
};

}  // namespace vx::ui
