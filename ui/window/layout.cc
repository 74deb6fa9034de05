#include "ui/window/layout.h"

namespace vx::ui {
namespace {

struct ControlPlace {
  int id;
  PixelRect rect;
};

// The status line keeps its template place, (13, 5) and 283 x 9 dialog units
// with the dialog font's 6 x 13 base units; the others are set in pixels.
constexpr ControlPlace kPlaces[] = {
    {kIdBackground, {0, 0, kWindowWidth, kWindowHeight}},
    {kIdStatus, {19, 8, 424, 15}},
    {kIdVersion, {20, 416, 300, 15}},
    {kIdUpdate, {345, 405, 125, 31}},
    {kIdCancel, {477, 405, 125, 31}},
    {kIdMinimize, {563, 7, 16, 16}},
    {kIdClose, {586, 7, 16, 16}},
    {kIdLog, {22, 275, 577 - 22, 392 - 275}},
    {kIdScrollUp, {582, 273, 16, 16}},
    {kIdScrollDown, {582, 379, 16, 16}},
    // 8 x 52 dialog units.
    {kIdThumb, {584, 290, 12, 84}},
    {kIdOverallBar, {22, 261, 597 - 22, 3}},
    {kIdCurrentBar, {22, 264, 597 - 22, 3}},
};

}  // namespace

PixelRect ControlRect(int id) {
  for (const ControlPlace& place : kPlaces) {
    if (place.id == id) return place.rect;
  }
  return {};
}

}  // namespace vx::ui
