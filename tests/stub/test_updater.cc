// A stand-in for the updater in the restart tests: it appends its command
// line (argument 0, then the tail) to the file that VXTEST_COMMAND_LOG names
// and, when VXTEST_SELF_UPDATE is "1" and it was not started with a result
// word, runs the self-update in its current folder as the session would. Its
// log lines go to standard error. Exit code 0 when the self-update succeeded
// (or was not asked for), 3 when it failed.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "patching/self_update.h"
#include "platform/files.h"
#include "platform/posix/services_posix.h"
#include "platform/system.h"
#include "records/installation_context.h"
#include "records/session_flags.h"
#include "records/window.h"
#include "session/entry.h"

namespace {

class StderrWindow : public vx::UpdaterWindow {
 public:
  void AppendLogLine(std::string_view line, uint32_t) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  }
  void SetTitle(std::string_view) override {}
  void SetStatusLine(std::string_view) override {}
  void SetUpdateButton(bool, bool) override {}
  void SetUpdateCaption(std::string_view) override {}
  void SetCancelCaption(std::string_view) override {}
  vx::MessageBoxResult ShowMessageBox(std::string_view, std::string_view,
                                      vx::MessageBoxButtons buttons, vx::MessageBoxIcon) override {
    return vx::DefaultAnswer(buttons);
  }
};

}  // namespace

int main(int argc, char** argv) {
  vx::platform::posix::InstallServices();
  std::vector<std::string> args(argv, argv + argc);
  const std::string tail = vx::CommandTailFromArgs(args);
  std::string record;
  if (vx::platform::Sys().GetEnv("VXTEST_COMMAND_LOG", &record)) {
    std::ofstream(record, std::ios::app) << args[0] << "|" << tail << "\n";
  }
  std::string self_update;
  vx::platform::Sys().GetEnv("VXTEST_SELF_UPDATE", &self_update);
  vx::ParseCommandLine(args[0], tail);
  if (self_update != "1" || vx::g_session.RestartResult != 0) return 0;

  StderrWindow window;
  vx::platform::ScopedService<vx::UpdaterWindow> shown(vx::MainWindowSlot(), &window);
  vx::g_session.DebugMode = true;
  vx::g_install.InstallFolder = vx::WithTrailingBackslash(vx::platform::Files().CurrentDirectory());
  vx::platform::Files().CreateDirectory("temp");
  return vx::PatchUpdateAutopatcher(window, vx::g_install.InstallFolder) ? 0 : 3;
}
