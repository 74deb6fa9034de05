/*
 * Paints the main window's controls from strip frames or plain colours and turns mouse events into
 * clicks, scroll positions and opened links. A button runs two timers that both end in TimerTick:
 * one polls the pointer to notice that it left, the other repeats a held click. Repeated and
 * ordinary clicks reach the same handler. The thumb follows the pointer's row while dragged and
 * otherwise places itself from the line numbers its owner sets.
 */
#include "ui/qt/controls.h"

#include <QCursor>
#include <QFontMetrics>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>

#include "ui/qt/look.h"
#include "ui/window/layout.h"
#include "ui/window/links.h"

namespace vx::ui {
namespace {

// Built at the first call, so static initialisation order does not matter. It starts empty, which
// PointerPosition takes to mean the real cursor.
PointerSource& Pointer() {
  static PointerSource source;
  return source;
}

}  // namespace

void SetControlId(QWidget* control, int id) { control->setObjectName(QString::number(id)); }

void SetPointerSource(PointerSource source) { Pointer() = std::move(source); }

QPoint PointerPosition() { return Pointer() ? Pointer()() : QCursor::pos(); }

// --- CColorButton ------------------------------------------------------------

CColorButton::CColorButton(QWidget* parent, int id, uint32_t caption_colour,
                           uint32_t disabled_colour, bool auto_repeat)
    : QAbstractButton(parent),
      id_(id),
      caption_colour_(caption_colour),
      disabled_colour_(disabled_colour),
      auto_repeat_(auto_repeat) {
  SetControlId(this, id);
  // Without tracking, Qt sends moves only while a mouse button is held, and hovering would not be
  // noticed.
  setMouseTracking(true);
  hover_timer_.setInterval(kHoverPollMs);
  repeat_timer_.setInterval(AutoRepeat::kPeriodMs);
  QObject::connect(&hover_timer_, &QTimer::timeout, this, [this] { TimerTick(Timer::kHover); });
  QObject::connect(&repeat_timer_, &QTimer::timeout, this, [this] { TimerTick(Timer::kRepeat); });
  // The handler is looked up at the click, so OnClick may set or replace it at any time after
  // construction.
  QObject::connect(this, &QAbstractButton::clicked, this, [this] {
    if (on_click_) on_click_(id_);
  });
}

void CColorButton::SetBitmap(const QPixmap& strip) {
  strip_ = strip;
  // The frames lie side by side: a strip of 90 by 20 gives frames of 30 by 20 that start at x 0,
  // 30 and 60.
  frame_width_ = strip.width() / 3;
  frame_height_ = strip.height();
  resize(frame_width_, frame_height_);
}

bool CColorButton::PointerInside() const {
  return rect().contains(mapFromGlobal(PointerPosition()));
}

void CColorButton::PostClick() {
  // Queued, so the handler runs from the event loop after the timer tick has returned. With this
  // button as context, Qt drops the call if the button is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (on_click_) on_click_(id_);
      },
      Qt::QueuedConnection);
}

void CColorButton::TimerTick(Timer timer) {
  if (timer == Timer::kRepeat && repeat_.Tick()) PostClick();
  // Leaving is found by polling, on a tick of either timer; the hover timer then has nothing left
  // to watch until the pointer comes back.
  if (hovered_ && !PointerInside()) {
    hovered_ = false;
    hover_timer_.stop();
    update();
  }
}

void CColorButton::mouseMoveEvent(QMouseEvent* event) {
  // Starting a running QTimer begins its interval anew, so it is started only on entry; otherwise
  // a moving pointer would keep putting off the poll.
  if (PointerInside() && !hovered_) {
    hovered_ = true;
    update();
    hover_timer_.start();
  }
  QAbstractButton::mouseMoveEvent(event);
}

void CColorButton::mousePressEvent(QMouseEvent* event) {
  if (auto_repeat_ && event->button() == Qt::LeftButton) {
    repeat_.Press();
    repeat_timer_.start();
  }
  QAbstractButton::mousePressEvent(event);
}

void CColorButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // The repeat ends before the base class sees the release, because that may emit clicked and
    // run the handler at once.
    repeat_timer_.stop();
    repeat_.Release();
  }
  QAbstractButton::mouseReleaseEvent(event);
}

void CColorButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool pressed = isDown();
  const bool focused = hasFocus();
  auto frame = [&](int index) {
    painter.drawPixmap(0, 0, strip_, index * frame_width_, 0, frame_width_, frame_height_);
  };
  auto caption = [&](uint32_t colour, int dy) {
    if (text().isEmpty()) return;
    painter.setPen(ToQColor(colour));
    painter.drawText(rect().translated(0, dy), Qt::AlignCenter | Qt::TextSingleLine, text());
  };
  if (!hovered_ && !pressed) frame(0);
  if (hovered_ && !pressed) frame(2);
  caption(caption_colour_, 0);
  // The pressed frame is laid over the caption just drawn, so the caption is drawn again on top,
  // one pixel lower, and seems to sink with the button.
  if (focused && pressed) {
    frame(1);
    caption(caption_colour_, 1);
  }
  // Drawn at the same place as the normal caption and after it, so the disabled colour ends up on
  // top.
  if (!focused && !isEnabled()) caption(disabled_colour_, 0);
}

// --- CImageButton --------------------------------------------------------------

CImageButton::CImageButton(QWidget* parent, int id, const QPixmap& up, const QPixmap& down)
    : QAbstractButton(parent), up_(up), down_(down) {
  SetControlId(this, id);
  // A click on this button leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
  resize(up.size());
}

void CImageButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, isDown() ? down_ : up_);
}

// --- CScrollBarThumb -----------------------------------------------------------

CScrollBarThumb::CScrollBarThumb(QWidget* parent, int id, unsigned visible, uint32_t track)
    : QWidget(parent), visible_lines(visible), track_colour_(track) {
  SetControlId(this, id);
}

// Unlike the button's SetBitmap this leaves the widget's size alone, because its height is the
// length of the track.
void CScrollBarThumb::SetBitmap(const QPixmap& strip) {
  strip_ = strip;
  frame_width_ = strip.width() / 3;
  frame_height_ = strip.height();
}

void CScrollBarThumb::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int track = height();
  // During a drag the row comes from the pointer, so changes to centre_line or line_count do not
  // move the thumb until it is let go.
  const int y = dragging_ ? drag_y_ : ThumbCentreRow(centre_line, line_count, track);
  const ThumbPieces pieces = PlaceThumb(track, visible_lines, line_count, y);
  painter.fillRect(rect(), ToQColor(track_colour_));
  painter.drawPixmap(0, pieces.top, strip_, 0, 0, frame_width_, frame_height_);
  for (int row : pieces.middle_rows) {
    painter.drawPixmap(0, row, strip_, frame_width_, 0, frame_width_, frame_height_ - 1);
  }
  // Painted last, so the bottom cap covers any middle piece that reaches into its rows.
  painter.drawPixmap(0, pieces.bottom_cap_row, strip_, 2 * frame_width_, 0, frame_width_,
                     frame_height_);
}

void CScrollBarThumb::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // A press anywhere on the track brings the thumb to that row at once, but the log scrolls only
  // when the pointer then moves.
  dragging_ = true;
  drag_y_ = static_cast<int>(event->position().y());
  repaint();
}

void CScrollBarThumb::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  drag_y_ = static_cast<int>(event->position().y());
  repaint();
  // The repaint above needs only drag_y_, so the line can be worked out after it. With no
  // ScrolledLines set the thumb still moves, but centre_line stays.
  if (scrolled_)
    centre_line = DragThumbTo(*scrolled_, drag_y_, height(), line_count, visible_lines);
}

void CScrollBarThumb::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The repaint now takes the row from centre_line again, so the thumb may settle slightly away
  // from where it was let go.
  dragging_ = false;
  repaint();
}

// --- CCustomProgressBar --------------------------------------------------------

CCustomProgressBar::CCustomProgressBar(QWidget* parent, int id, const QRect& rect, uint32_t fill,
                                       uint32_t background, uint32_t frame)
    : QWidget(parent), fill_(fill), background_(background), frame_(frame) {
  SetControlId(this, id);
  setGeometry(rect);
  // Tells Qt not to clear the widget first, which avoids flicker; in return paintEvent has to
  // cover the whole rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CCustomProgressBar::Show(const ProgressNumbers& numbers) {
  numbers_ = numbers;
  // Unlike update, repaint does not wait for the event loop, so the bar moves even while the
  // caller keeps the thread busy.
  repaint();
}

void CCustomProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int w = width(), h = height();
  const int f = ProgressFill(w, numbers_.position, numbers_.minimum, numbers_.maximum);
  // With w 100 and f 40 the background takes columns 40 to 99, the frame colour 0 to 39 and the
  // fill 1 to 38, which leaves a border of one pixel. At f 1 or 2 only the frame colour shows; at
  // 0 or below the background takes the full width.
  const int from = std::max(f, 0);
  if (from < w) painter.fillRect(from, 0, w - from, h, ToQColor(background_));
  if (f <= 0) return;
  painter.fillRect(0, 0, f, h, ToQColor(frame_));
  if (f > 2 && h > 2) painter.fillRect(1, 1, f - 2, h - 2, ToQColor(fill_));
}

// --- CColorStatic --------------------------------------------------------------

CColorStatic::CColorStatic(QWidget* parent, int id, const QRect& rect) : QLabel(parent) {
  SetControlId(this, id);
  setGeometry(rect);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextFormat(Qt::PlainText);
  const QColor face = parent->palette().color(QPalette::Button);
  // Packed with red in the lowest byte: red 0xF0, green 0xE0 and blue 0xD0 give 0xD0E0F0.
  SetBackgroundColour(static_cast<uint32_t>(face.red()) | static_cast<uint32_t>(face.green()) << 8 |
                      static_cast<uint32_t>(face.blue()) << 16);
  SetTextColour(kDefaultTextColour);
}

void CColorStatic::SetBackgroundColour(uint32_t colour) {
  // A transparent label paints no background: the window's picture shows through.
  const bool opaque = colour != kTransparent;
  setAutoFillBackground(opaque);
  if (opaque) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ToQColor(colour));
    setPalette(palette);
  }
  update();
}

void CColorStatic::SetTextColour(uint32_t colour) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, ToQColor(colour));
  setPalette(palette);
  update();
}

void CColorStatic::SetUrl(const std::string& url) {
  url_ = url;
  if (url_.empty()) {
    unsetCursor();
  } else {
    setCursor(Qt::PointingHandCursor);
  }
  AutoSize();
}

void CColorStatic::SetText(const QString& text) {
  // The parent's font is copied anew for each text, so SetUnderline and a changed window font show
  // only from the next SetText. It is set before AutoSize, which measures with it.
  if (underline_ && parentWidget()) {
    QFont link = parentWidget()->font();
    link.setUnderline(true);
    setFont(link);
  }
  setText(text);
  AutoSize();
}

void CColorStatic::SetAutoSize(bool on) {
  auto_size_ = on;
  AutoSize();
}

void CColorStatic::AutoSize() {
  // The label keeps its top left corner (it is always aligned there).
  if (auto_size_) setGeometry(QRect(geometry().topLeft(), QFontMetrics(font()).size(0, text())));
}

void CColorStatic::mouseReleaseEvent(QMouseEvent* event) {
  // The release must land on the label, so dragging away before letting go calls the link off.
  if (event->button() == Qt::LeftButton && !url_.empty() && rect().contains(event->pos())) {
    OpenWebAddress(url_);
  }
  QLabel::mouseReleaseEvent(event);
}

}  // namespace vx::ui
