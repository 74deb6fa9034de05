// vxupdate: the Vexmoor 2 updater.
#include <string>

#include "platform/posix/services_posix.h"
#include "platform/system.h"
#include "records/settings.h"
#include "ui/console/console_app.h"
#include "ui/front_end.h"

int main(int argc, char** argv) {
  vx::platform::posix::InstallServices();
  std::string ignored;
  const bool display = vx::platform::Sys().GetEnv("DISPLAY", &ignored) ||
                       vx::platform::Sys().GetEnv("WAYLAND_DISPLAY", &ignored);
  // The skinned window is not part of this build yet; every run is a console run.
  constexpr bool kWindowBuilt = false;
  vx::ui::ChooseFrontEnd(vx::GetSetting(vx::Setting::kFrontEnd), display, kWindowBuilt);
  return vx::ui::RunConsoleUpdater(argc, argv);
}
