// vxupdate: the Vexmoor 2 updater.
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/services_posix.h"
#include "platform/system.h"
#include "records/settings.h"
#include "ui/console/console_app.h"
#include "ui/console/console_options.h"
#include "ui/front_end.h"
#include "ui/qt/qt_app.h"

int main(int argc, char** argv) {
  // Whichever front end would run: --help, --version and a wrong command line
  // are answered before any is started.
  if (std::optional<int> code = vx::ui::AnswerCommandLineAtOnce(
          std::vector<std::string>(argv, argv + argc), VX_PROGRAM_VERSION)) {
    return *code;
  }
  vx::platform::posix::InstallServices();
  std::string ignored;
  const bool display = vx::platform::Sys().GetEnv("DISPLAY", &ignored) ||
                       vx::platform::Sys().GetEnv("WAYLAND_DISPLAY", &ignored);
  const vx::ui::FrontEnd front_end =
      vx::ui::ChooseFrontEnd(vx::GetSetting(vx::Setting::kFrontEnd), display, true);
  if (front_end == vx::ui::FrontEnd::kWindow) return vx::ui::RunQtUpdater(argc, argv);
  return vx::ui::RunConsoleUpdater(argc, argv);
}
