#include "ui/window/placement.h"

#include <string>

#include "diagnostics/log.h"
#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "ui/window/layout.h"

namespace vx::ui {

void SplitPair(std::string_view text, int* first, int* second) {
  const size_t comma = text.find(',');
  *first = LeadingInt(text.substr(0, comma));
  *second = comma == std::string_view::npos ? 0 : LeadingInt(text.substr(comma + 1));
}

WindowPlace ChooseWindowPlace(int left, int top, const ScreenArea& work, const ScreenArea& screen) {
  const long long right = static_cast<long long>(left) + kWindowWidth;
  const long long bottom = static_cast<long long>(top) + kWindowHeight;
  if (left >= work.left && top >= work.top && right <= work.right && bottom <= work.bottom) {
    return {left, top, false};
  }
  return {screen.left + (screen.right - screen.left - kWindowWidth) / 2,
          screen.top + (screen.bottom - screen.top - kWindowHeight) / 2, true};
}

WindowPlace RestoredWindowPlace(const ScreenArea& work, const ScreenArea& screen) {
  const std::string& key = g_install.UpdaterSettingsKey;
  std::string position, size;
  ReadRegistryText(key, "Window Position", &position);
  ReadRegistryText(key, "Window Size", &size);
  int left = 0, top = 0, stored_width = 0, stored_height = 0;
  SplitPair(position, &left, &top);
  // The size is read, but the window keeps its own.
  SplitPair(size, &stored_width, &stored_height);
  WriteLog("Left =", std::to_string(left), true, kWhite);
  WriteLog("Top =", std::to_string(top), true, kWhite);
  WriteLog("Width =", std::to_string(kWindowWidth), true, kWhite);
  WriteLog("Height =", std::to_string(kWindowHeight), true, kWhite);
  return ChooseWindowPlace(left, top, work, screen);
}

void StoreWindowPlacement(bool readable, int left, int top, int width, int height) {
  if (!readable) {
    WriteLog("GetWindowPlacement(...) failed.", "", true, kWhite);
    return;
  }
  const std::string& key = g_install.UpdaterSettingsKey;
  WriteRegistryText(key, "Window Position", std::to_string(left) + "," + std::to_string(top));
  WriteRegistryText(key, "Window Size", std::to_string(width) + "," + std::to_string(height));
}

}  // namespace vx::ui
