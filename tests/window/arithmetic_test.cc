// The controls' and the window's fixed arithmetic.
#include "ui/window/arithmetic.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/window/layout.h"

namespace vx::ui {
namespace {

TEST(ThumbTest, EighteenLinesInAnEightyFourPixelTrack) {
  // len = 84 * 9 / 18 = 42, half 21; M = 4 puts the centre at row 18, so the
  // thumb is pushed down to start at the top.
  EXPECT_EQ(ThumbCentreRow(4, 18, 84), 18);
  const ThumbPieces p = PlaceThumb(84, 9, 18, 18);
  EXPECT_EQ(p.half, 21);
  EXPECT_EQ(p.top, 0);
  EXPECT_EQ(p.bottom, 42);
}

TEST(ThumbTest, AThousandLinesKeepTheSmallestThumb) {
  const ThumbPieces p = PlaceThumb(84, 9, 1000, ThumbCentreRow(500, 1000, 84));
  EXPECT_EQ(p.half, 6);
  EXPECT_EQ(p.middle_rows, (std::vector<int>{p.top + 3, p.top + 5}));
  EXPECT_EQ(p.bottom_cap_row, p.top + 5);  // its 4 rows end 9 rows below the top
}

TEST(ThumbTest, AThumbPastTheEndStopsAtTheTrackBottom) {
  const ThumbPieces p = PlaceThumb(84, 9, 1000, 84);
  EXPECT_EQ(p.bottom, 83);
  EXPECT_EQ(p.top, 83 - 12);
}

TEST(ThumbTest, NoLinesFillTheTrackFromTheTop) {
  EXPECT_EQ(ThumbCentreRow(0, 0, 84), 0);
  const ThumbPieces p = PlaceThumb(84, 9, 0, 0);
  EXPECT_EQ(p.half, 42);
  EXPECT_EQ(p.top, 0);
  EXPECT_EQ(p.bottom, 84);
}

TEST(ThumbTest, DraggingScrollsFromTheVisibleCentreToThePointer) {
  struct Case {
    int y, stored, current, first, expected;
  };
  const Case cases[] = {
      {42, 100, 100, 0, 50 - 4},      // half way down: line 50 to the centre
      {0, 100, 100, 40, 0 - 44},      // the top: back to the first line
      {84, 100, 100, 0, 96 - 4},      // the end: held where the last lines stay in view
      {84, 100, 60, 0, 56 - 4},       // the log shrank: its own count holds it
      {-10, 100, 100, 10, -11 - 14},  // above the track: scrolls up (the view clamps)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThumbDragLines(c.y, 84, c.stored, c.current, c.first, 9), c.expected) << c.y;
  }
}

TEST(ProgressTest, FillFollowsThePositionAcrossTheBar) {
  EXPECT_EQ(ProgressFill(575, 0, 0, 100), 0);
  EXPECT_EQ(ProgressFill(575, 100, 0, 100), 575);
  EXPECT_EQ(ProgressFill(575, 50, 0, 100), 287);
  EXPECT_EQ(ProgressFill(575, 1, 0, 1000000), 0);
  EXPECT_EQ(ProgressFill(575, 5, 0, 0), 0);  // an empty range fills nothing
}

TEST(AutoRepeatTest, TheFirstTickIsSkippedAndReleaseStops) {
  AutoRepeat repeat;
  EXPECT_FALSE(repeat.Tick());
  repeat.Press();
  // Ticks at 60, 120, 180, 240 and 300 ms: four clicks.
  int clicks = 0;
  for (int tick = 0; tick < 5; ++tick) clicks += repeat.Tick();
  EXPECT_EQ(clicks, 4);
  repeat.Release();
  EXPECT_FALSE(repeat.Tick());
  repeat.Press();
  EXPECT_FALSE(repeat.Tick());  // a new press skips its first tick again
}

TEST(LayoutTest, BandsAndWheel) {
  EXPECT_TRUE(InDragBand(29));
  EXPECT_FALSE(InDragBand(30));
  EXPECT_FALSE(InMenuBand(20));
  EXPECT_TRUE(InMenuBand(25));
  EXPECT_TRUE(InMenuBand(295));
  EXPECT_FALSE(InMenuBand(296));
  EXPECT_EQ(WheelLines(120), -3);
  EXPECT_EQ(WheelLines(-240), 6);
  EXPECT_EQ(WheelLines(30), 0);
}

}  // namespace
}  // namespace vx::ui
