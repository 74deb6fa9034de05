// Where the main window opens, and how its place is stored: the string values
// "Window Position" ("left,top") and "Window Size" ("width,height") under the
// updater's settings key.
#pragma once

#include <string_view>

#include "platform/text.h"  // LeadingInt, which the window's readers share

namespace vx::ui {

// A screen rectangle with exclusive right and bottom edges.
struct ScreenArea {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct WindowPlace {
  int left = 0, top = 0;
  bool centred = false;  // the stored place did not fit the work area
};

// "a,b" split at its first comma; a missing value or part reads as 0.
void SplitPair(std::string_view text, int* first, int* second);

// The stored top left corner when the whole fixed-size window fits in the
// work area there; otherwise the window centred on the screen.
WindowPlace ChooseWindowPlace(int left, int top, const ScreenArea& work, const ScreenArea& screen);

// Reads the stored placement and logs it (debug-only "Left =", "Top =",
// "Width =", "Height ="); the window's size stays fixed whatever is stored.
WindowPlace RestoredWindowPlace(const ScreenArea& work, const ScreenArea& screen);
// Stores the window's normal rectangle. When it could not be read, logs the
// debug-only "GetWindowPlacement(...) failed." and stores nothing.
void StoreWindowPlacement(bool readable, int left, int top, int width, int height);

}  // namespace vx::ui
