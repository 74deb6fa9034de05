// The owner-drawn controls of the main window: the skinned buttons, the log's
// scroll thumb, the thin progress bars and the labels that sit on the
// background picture. Each paints itself from a three-frame picture strip or
// from its colours; all of them live on the user-interface thread.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "records/window.h"
#include "ui/window/arithmetic.h"
#include "ui/window/log_scroll.h"

namespace vx::ui {

// Controls carry their dialog id as their object name.
void SetControlId(QWidget* control, int id);
template <class T>
T* FindControl(const QWidget* parent, int id) {
  return dynamic_cast<T*>(parent->findChild<QWidget*>(QString::number(id)));
}

// The pointer's position on the screen; tests put their own in its place.
using PointerSource = std::function<QPoint()>;
void SetPointerSource(PointerSource source);  // empty: the real pointer
QPoint PointerPosition();

// A push button drawn from a strip of three frames (normal, pressed, hover)
// with its caption centred on it. Scroll buttons repeat while held.
class CColorButton : public QAbstractButton {
 public:
  CColorButton(QWidget* parent, int id, uint32_t caption_colour, uint32_t disabled_colour,
               bool auto_repeat);
  // Takes the strip and sizes the button to one frame, keeping its place.
  void SetBitmap(const QPixmap& strip);
  // Runs for the ordinary click and for every click the held button posts.
  void OnClick(std::function<void(int id)> handler) { on_click_ = std::move(handler); }

  enum class Timer { kHover, kRepeat };
  // One tick of a timer (the real timers call it; tests call it themselves).
  void TimerTick(Timer timer);
  bool Hovered() const { return hovered_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool PointerInside() const;
  void PostClick();

  int id_;
  uint32_t caption_colour_, disabled_colour_;
  QPixmap strip_;
  int frame_width_ = 0, frame_height_ = 0;
  bool auto_repeat_;
  AutoRepeat repeat_;
  bool hovered_ = false;
  QTimer hover_timer_, repeat_timer_;
  std::function<void(int)> on_click_;
};

// A button of two pictures, up and down, sized to the picture (minimize, close).
class CImageButton : public QAbstractButton {
 public:
  CImageButton(QWidget* parent, int id, const QPixmap& up, const QPixmap& down);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap up_, down_;
};

// The log's scroll thumb: a black track with a thumb of three strip frames
// (top cap, middle piece, bottom cap) whose length shows the visible share.
class CScrollBarThumb : public QWidget {
 public:
  CScrollBarThumb(QWidget* parent, int id, unsigned visible_lines, uint32_t track_colour);
  void SetBitmap(const QPixmap& strip);
  void SetScrolled(ScrolledLines* lines) { scrolled_ = lines; }

  // The numbers the main window keeps: line count L and centre line M.
  unsigned line_count = 0;
  unsigned centre_line = 0;
  unsigned visible_lines;
  bool Dragging() const { return dragging_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  uint32_t track_colour_;
  QPixmap strip_;
  int frame_width_ = 0, frame_height_ = 0;
  bool dragging_ = false;
  int drag_y_ = 0;
  ScrolledLines* scrolled_ = nullptr;
};

// A thin progress bar: a framed filled part and a dark remainder.
class CCustomProgressBar : public QWidget {
 public:
  CCustomProgressBar(QWidget* parent, int id, const QRect& rect, uint32_t fill, uint32_t background,
                     uint32_t frame);
  // Stores the numbers and paints the bar at once.
  void Show(const ProgressNumbers& numbers);
  const ProgressNumbers& numbers() const { return numbers_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  uint32_t fill_, background_, frame_;
  ProgressNumbers numbers_;
};

// A label on the background: its own colours (0xFFFFFF as background shows
// what lies beneath), optionally a link that opens a web address, optionally
// sized to its text.
class CColorStatic : public QLabel {
 public:
  CColorStatic(QWidget* parent, int id, const QRect& rect);
  void SetBackgroundColour(uint32_t colour);
  void SetTextColour(uint32_t colour);
  void SetUrl(const std::string& url);
  void SetText(const QString& text);
  void SetAutoSize(bool on);
  void SetUnderline(bool on) { underline_ = on; }
  const std::string& url() const { return url_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void AutoSize();

  static constexpr uint32_t kDefaultTextColour = 0x010101;
  std::string url_;
  bool underline_ = false;
  bool auto_size_ = false;
};

}  // namespace vx::ui
