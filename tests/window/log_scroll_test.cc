// The log's scrolling by the buttons and the thumb, over a view of fixed lines.
#include "ui/window/log_scroll.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui/window/layout.h"

namespace vx::ui {
namespace {

// A view of `lines` lines that shows nine and holds at its ends.
class NineLineView : public ScrolledLines {
 public:
  explicit NineLineView(int lines) : lines_(lines) {}
  int LineCount() const override { return lines_; }
  int FirstVisibleLine() const override { return first_; }
  void ScrollLines(int lines) override {
    first_ = std::clamp(first_ + lines, 0, std::max(lines_ - kVisibleLogLines, 0));
  }

 private:
  int lines_;
  int first_ = 0;
};

TEST(LogScrollTest, TheDownButtonStopsWhereTheLastLineIsTheNinthInView) {
  NineLineView log(12);
  for (int click = 0; click < 10; ++click) ScrollOneLine(log, /*down=*/true);
  EXPECT_EQ(log.FirstVisibleLine(), 3);
  ScrollOneLine(log, /*down=*/false);
  EXPECT_EQ(log.FirstVisibleLine(), 2);
  NineLineView short_log(5);
  ScrollOneLine(short_log, /*down=*/true);
  EXPECT_EQ(short_log.FirstVisibleLine(), 0);
}

TEST(LogScrollTest, DraggingPutsTheLineUnderThePointerInTheMiddle) {
  NineLineView log(100);
  // Half way down an 84-pixel track: line 50 becomes the centre (first 46).
  EXPECT_EQ(DragThumbTo(log, 42, 84, 100, 9), 50u);
  EXPECT_EQ(log.FirstVisibleLine(), 46);
  // At the track's end the last lines stay in view.
  EXPECT_EQ(DragThumbTo(log, 84, 84, 100, 9), 95u);
  EXPECT_EQ(log.FirstVisibleLine(), 91);
}

}  // namespace
}  // namespace vx::ui
