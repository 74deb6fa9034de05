// vxupdate: the Vexmoor 2 updater.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/services_posix.h"
#include "records/settings.h"
#include "ui/console/console_app.h"
#include "ui/console/console_options.h"
#include "ui/front_end.h"
#include "ui/qt/display_probe.h"
#include "ui/qt/qt_app.h"

// Answers the options that need no front end, installs the platform services, then lets
// ChooseFrontEnd pick the window or the console from the setting, the environment and a probe that
// tries the displays. A choice with an error ends the run before either front end starts; a reason
// is printed and the run goes on.
int main(int argc, char** argv) {
  // Whichever front end would run: --help, --version and a wrong command line
  // are answered before any is started.
  if (std::optional<int> code = vx::ui::AnswerCommandLineAtOnce(
          std::vector<std::string>(argv, argv + argc), VX_PROGRAM_VERSION)) {
    return *code;
  }
  vx::platform::posix::InstallServices();
  vx::ui::QtDisplayProbe probe;
  const vx::ui::FrontEndChoice choice = vx::ui::ChooseFrontEnd(
      vx::GetSetting(vx::Setting::kFrontEnd), vx::ui::ReadDisplayEnvironment(), &probe);
  if (!choice.error.empty()) {
    std::fprintf(stderr, "vxupdate: %s\n", choice.error.c_str());
    return vx::ui::kExitCouldNotStart;
  }
  if (!choice.reason.empty()) {
    std::fprintf(stderr, "vxupdate: running as a console program: %s\n", choice.reason.c_str());
  }
  if (choice.front_end == vx::ui::FrontEnd::kWindow) {
    // This has to happen before Qt's application object exists, since Qt reads QT_QPA_PLATFORM
    // while creating it.
    if (!choice.qt_platform.empty()) vx::ui::UseQtPlatform(choice.qt_platform);
    return vx::ui::RunQtUpdater(argc, argv);
  }
  return vx::ui::RunConsoleUpdater(argc, argv);
}
