// vxupdate.exe: the Vexmoor 2 updater, built for Windows.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/program_arguments.h"
#include "platform/win32/services_win32.h"
#include "records/settings.h"
#include "session/entry.h"
#include "ui/console/console_app.h"
#include "ui/console/console_options.h"
#include "ui/front_end.h"
#include "ui/win32/surroundings.h"
#include "ui/win32/win32_app.h"

// Takes the arguments as UTF-8, answers the options that need no front end, installs the Windows
// services, then picks the window or the console from the setting and the surroundings. One args
// vector serves the early answer, the window's command tail and the console's argv.
int main() {
  // The C runtime's argv is in the ANSI code page; the updater reads UTF-8.
  std::vector<std::string> args = vx::platform::win32::ProgramArguments();
  if (std::optional<int> code = vx::ui::AnswerCommandLineAtOnce(args, VX_PROGRAM_VERSION)) {
    return *code;
  }
  vx::platform::win32::InstallServices();
  const vx::ui::FrontEndChoice choice =
      vx::ui::ChooseWindowsFrontEnd(vx::GetSetting(vx::Setting::kFrontEnd), vx::ui::LookAround());
  if (!choice.error.empty()) {
    std::fprintf(stderr, "vxupdate: %s\n", choice.error.c_str());
    return vx::ui::kExitCouldNotStart;
  }
  if (!choice.reason.empty()) {
    std::fprintf(stderr, "vxupdate: running as a console program: %s\n", choice.reason.c_str());
  }
  if (choice.front_end == vx::ui::FrontEnd::kWindow) {
    return vx::ui::RunWin32Updater(args.empty() ? std::string() : args[0],
                                   vx::CommandTailFromArgs(args));
  }
  // The pointers lead into the strings of args, so args must stay unchanged while the console
  // runs. The closing null is not counted: two arguments give a count of 2 and three pointers.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return vx::ui::RunConsoleUpdater(static_cast<int>(args.size()), argv.data());
}
