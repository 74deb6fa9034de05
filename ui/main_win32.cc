// vxupdate.exe: the Vexmoor 2 updater, built for Windows.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/program_arguments.h"
#include "platform/win32/services_win32.h"
#include "records/settings.h"
#include "ui/console/console_app.h"
#include "ui/console/console_options.h"
#include "ui/front_end.h"

int main() {
  // The C runtime's argv is in the ANSI code page; the updater reads UTF-8.
  std::vector<std::string> args = vx::platform::win32::ProgramArguments();
  if (std::optional<int> code = vx::ui::AnswerCommandLineAtOnce(args, VX_PROGRAM_VERSION)) {
    return *code;
  }
  vx::platform::win32::InstallServices();
  // The window of the Windows build is not built yet: its probe goes here.
  vx::ui::DisplayProbe* const window = nullptr;
  const vx::ui::FrontEndChoice choice =
      vx::ui::ChooseFrontEnd(vx::GetSetting(vx::Setting::kFrontEnd), {}, window);
  if (!choice.error.empty()) {
    std::fprintf(stderr, "vxupdate: %s\n", choice.error.c_str());
    return vx::ui::kExitCouldNotStart;
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return vx::ui::RunConsoleUpdater(static_cast<int>(args.size()), argv.data());
}
