// Which front end a run uses.
#pragma once

#include <string_view>

namespace vx::ui {

enum class FrontEnd { kConsole, kWindow };

// VXUPDATE_FRONTEND ("console" or "window") decides; without it the window is
// used when there is a display and the program was built with one.
FrontEnd ChooseFrontEnd(std::string_view requested, bool display_present, bool window_built);

}  // namespace vx::ui
