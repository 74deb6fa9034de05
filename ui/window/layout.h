// The main window's fixed geometry: its size, its controls' ids and places,
// and the bands of the window surface that start a move or a menu.
//
// Pure arithmetic, no toolkit: the window and the tests share it.
#pragma once

#include <cstdint>

namespace vx::ui {

inline constexpr int kWindowWidth = 618;
inline constexpr int kWindowHeight = 447;

// The controls of the main window, numbered as the dialog template numbers them.
enum ControlId : int {
  kIdCancel = 2,
  kIdUpdate = 1001,
  kIdLog = 1002,
  kIdStatus = 1005,
  kIdMinimize = 1006,
  kIdClose = 1007,
  kIdScrollUp = 1008,
  kIdScrollDown = 1009,
  kIdThumb = 1010,
  kIdVersion = 1012,
  kIdBackground = 1014,
  kIdOverallBar = 1016,
  kIdCurrentBar = 1017,
  kIdLinkLabel = 0xFFFF,
};

struct PixelRect {
  int left = 0, top = 0, width = 0, height = 0;
  constexpr int right() const { return left + width; }
  constexpr int bottom() const { return top + height; }
};

// The client rectangle of a control of the main window; empty for an unknown id.
PixelRect ControlRect(int id);

// Frames the window paints in 0x808080 under a skin: the log and the scroll area.
inline constexpr PixelRect kLogFrame{21, 270, 580 - 21, 397 - 270};
inline constexpr PixelRect kScrollFrame{579, 270, 601 - 579, 397 - 270};

// The log view shows this many lines; the thumb counts with it.
inline constexpr int kVisibleLogLines = 9;

// The thumb's centre line for the log's first visible line.
constexpr int ThumbCentreLine(int first_visible) { return first_visible + kVisibleLogLines / 2; }
// The scroll-down button scrolls only while the log's end is below the view.
constexpr bool MayScrollDown(int first_visible, int line_count) {
  return first_visible < line_count - kVisibleLogLines;
}
// Where a skin of another size starts, to be centred on the window (one larger
// than the window is cut on both sides).
constexpr int SkinOffset(int window_size, int picture_size) {
  return (window_size - picture_size) / 2;
}

// A left press on the window's own surface above this band's end moves the window.
constexpr bool InDragBand(int client_y) { return client_y < 30; }
// The options menu opens only for a request whose client y lies in this band.
constexpr bool InMenuBand(int client_y) { return client_y >= 25 && client_y <= 295; }
// Lines the log scrolls for a wheel turn: three per notch of 120, away from the
// user scrolling up (negative).
constexpr int WheelLines(int delta) { return -delta / 40; }

// Colours as 0x00BBGGRR values.
inline constexpr uint32_t kTextGray = 0x5A5A5A;
inline constexpr uint32_t kMidGray = 0x808080;
inline constexpr uint32_t kNearBlack = 0x010101;
inline constexpr uint32_t kTransparent = 0xFFFFFF;  // as a label background

}  // namespace vx::ui
