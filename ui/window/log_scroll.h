// The log's scrolling as the window's controls drive it: the scroll buttons,
// the wheel and the thumb, over a log view of either toolkit.
#pragma once

namespace vx::ui {

// What the buttons and the thumb scroll: the log view, in lines.
class ScrolledLines {
 public:
  virtual ~ScrolledLines() = default;
  virtual int LineCount() const = 0;
  virtual int FirstVisibleLine() const = 0;
  // Scrolls by `lines` (negative: up); the view holds at its ends.
  virtual void ScrollLines(int lines) = 0;
};

// One click of a scroll button: a line up, or a line down while the log's
// end is below the view.
void ScrollOneLine(ScrolledLines& log, bool down);

// The thumb dragged to row `pointer_y` of its track: scrolls the log so that
// the line under the pointer is the visible part's centre, and returns the
// thumb's new centre line. `stored_lines` is the line count the thumb keeps.
unsigned DragThumbTo(ScrolledLines& log, int pointer_y, int track_height, unsigned stored_lines,
                     unsigned visible);

}  // namespace vx::ui
