#include "ui/window/log_scroll.h"

#include "ui/window/arithmetic.h"
#include "ui/window/layout.h"

namespace vx::ui {

void ScrollOneLine(ScrolledLines& log, bool down) {
  if (!down) {
    log.ScrollLines(-1);
  } else if (MayScrollDown(log.FirstVisibleLine(), log.LineCount())) {
    log.ScrollLines(1);
  }
}

unsigned DragThumbTo(ScrolledLines& log, int pointer_y, int track_height, unsigned stored_lines,
                     unsigned visible) {
  log.ScrollLines(ThumbDragLines(pointer_y, track_height, stored_lines, log.LineCount(),
                                 log.FirstVisibleLine(), visible));
  return static_cast<unsigned>(log.FirstVisibleLine()) + visible / 2;
}

}  // namespace vx::ui
