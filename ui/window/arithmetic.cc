#include "ui/window/arithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx::ui {
namespace {

// Truncation toward zero, held within int (the ratios may grow without bound).
int TruncToInt(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kMax = std::numeric_limits<int>::max();
  constexpr double kMin = std::numeric_limits<int>::min();
  return static_cast<int>(std::trunc(std::clamp(value, kMin, kMax)));
}

}  // namespace

ThumbPieces PlaceThumb(int track_height, unsigned visible, unsigned lines, int centre_y) {
  const double share =
      lines == 0 ? 1.0 : std::min(static_cast<double>(visible) / static_cast<double>(lines), 1.0);
  ThumbPieces p;
  p.half = TruncToInt(track_height * share) / 2;
  if (p.half < 6) p.half = 6;
  p.top = centre_y - p.half;
  p.bottom = centre_y + p.half;
  if (p.top < 0) {
    p.top = 0;
    p.bottom = 2 * p.half;
  } else if (p.bottom > track_height) {
    p.bottom = track_height - 1;
    p.top = p.bottom - 2 * p.half;
  }
  const int middles = (2 * p.half - 7) / 2;
  int k = 1;
  if (middles >= 1) {
    for (int i = 0; i < middles; ++i) p.middle_rows.push_back(p.top + 3 + 2 * i);
    k = middles + 1;
  }
  p.bottom_cap_row = p.top + 2 * k - 1;
  return p;
}

int ThumbCentreRow(unsigned centre_line, unsigned lines, int track_height) {
  if (lines == 0) return 0;
  return TruncToInt(static_cast<double>(centre_line) / lines * track_height);
}

int ThumbDragLines(int pointer_y, int track_height, unsigned stored_lines, int current_lines,
                   int first_visible, unsigned visible) {
  if (track_height <= 0) return 0;
  int target = TruncToInt(static_cast<double>(pointer_y) / track_height * stored_lines);
  const int half_view = static_cast<int>(visible / 2);
  if (target > current_lines - half_view) target = current_lines - half_view;
  const int centre = first_visible + TruncToInt(visible * 0.5);
  return target - centre;
}

int ProgressFill(int width, int32_t position, int32_t minimum, int32_t maximum) {
  const double span = static_cast<double>(maximum) - minimum;
  if (span == 0) return 0;
  return TruncToInt(width * static_cast<double>(position) / span);
}

}  // namespace vx::ui
