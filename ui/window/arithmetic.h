// The owner-drawn controls' arithmetic: where the log's scroll thumb sits and
// how far a drag scrolls, how much of a progress bar is filled, which repeat
// ticks of a held scroll button click.
//
// Pure functions, no toolkit: the controls and the tests share them.
#pragma once

#include <cstdint>
#include <vector>

namespace vx::ui {

// The pieces of the scroll thumb in a track `track_height` pixels high. The
// caps and the middle pieces are frames of the thumb strip: the top cap goes
// to row `top`, each middle piece (one row shorter than its frame) to one of
// `middle_rows`, the bottom cap to `bottom_cap_row`.
struct ThumbPieces {
  int half = 0;
  int top = 0;
  int bottom = 0;
  std::vector<int> middle_rows;
  int bottom_cap_row = 0;
};

// The thumb centred at row `centre_y` for `lines` lines of which `visible` show.
ThumbPieces PlaceThumb(int track_height, unsigned visible, unsigned lines, int centre_y);
// The row the thumb's centre takes for centre line `centre_line` of `lines`.
// With no lines at all the thumb fills the track from its top.
int ThumbCentreRow(unsigned centre_line, unsigned lines, int track_height);
// Lines the log scrolls while the thumb is dragged to row `pointer_y`: from the
// visible part's centre (first visible line + visible / 2) to the line under
// the pointer, which is held where the last lines stay in view.
int ThumbDragLines(int pointer_y, int track_height, unsigned stored_lines, int current_lines,
                   int first_visible, unsigned visible);

// The filled width of a progress bar `width` pixels wide; only the background
// shows when it is 0 or less. A bar with an empty range fills nothing.
int ProgressFill(int width, int32_t position, int32_t minimum, int32_t maximum);

// A held scroll button: the 60 ms repeat timer runs from the press to the
// release, and every tick but the first posts one more click.
class AutoRepeat {
 public:
  void Press() {
    running_ = true;
    first_tick_ = true;
  }
  // One tick of the repeat timer; true when it posts a click.
  bool Tick() {
    if (!running_) return false;
    const bool post = !first_tick_;
    first_tick_ = false;
    return post;
  }
  void Release() { running_ = false; }

  static constexpr int kPeriodMs = 60;

 private:
  bool running_ = false;
  bool first_tick_ = false;
};

// The button hover poll's period.
inline constexpr int kHoverPollMs = 100;

}  // namespace vx::ui
