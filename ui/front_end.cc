/*
 * Picks the front end; a missing window build overrides any request, and unknown text falls back
 * to `display_present`.
 */
#include "ui/front_end.h"

namespace vx::ui {

FrontEnd ChooseFrontEnd(std::string_view requested, bool display_present, bool window_built) {
  if (requested == "console" || !window_built) return FrontEnd::kConsole;
  if (requested == "window" || requested == "qt") return FrontEnd::kWindow;
  return display_present ? FrontEnd::kWindow : FrontEnd::kConsole;
}

}  // namespace vx::ui
