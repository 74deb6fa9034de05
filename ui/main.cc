// vxupdate: the Vexmoor 2 updater.
#include <cstdlib>

#include "session/settings.h"
#include "ui/console/console_app.h"
#include "ui/front_end.h"

int main(int argc, char** argv) {
  const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  // The skinned window is not part of this build yet; every run is a console run.
  constexpr bool kWindowBuilt = false;
  vx::ui::ChooseFrontEnd(vx::GetSetting(vx::Setting::kFrontEnd), display, kWindowBuilt);
  return vx::ui::RunConsoleUpdater(argc, argv);
}
