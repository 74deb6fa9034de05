#include "ui/console/console_app.h"

#include <cstdio>
#include <string>
#include <vector>

#include "metadata/versions.h"
#include "records/installation_context.h"
#include "session/entry.h"
#include "session/startup.h"
#include "ui/console/console_window.h"

namespace vx::ui {
namespace {

const char* InstallationKind() {
  if (g_install.ServerInstall) return "dedicated server";
  if (g_install.BetaClient) return "beta client";
  return "game client";
}

void PrintInstallation(FILE* out) {
  std::fprintf(out, "\nInstallation: %s\n", InstallationKind());
  std::string folder = g_install.InstallFolder;
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  std::fprintf(out, "Folder:       %s\n", folder.c_str());
  std::fprintf(out, "Game version: %s\n",
               g_install.GameVersion.empty() ? "(unknown)" : g_install.GameVersion.c_str());
  std::fprintf(out, "Language:     %s (%d)\n", g_install.LanguageName.c_str(),
               g_install.LanguageId);
  std::fprintf(out, "Edition:      %s\n", GetEditionTag().c_str());
}

}  // namespace

int RunConsoleUpdater(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::string arg0 = args.empty() ? std::string() : args[0];
  ConsoleWindow window(stdout, stderr, stdin);
  EnvironmentKeyboard keys;
  platform::ScopedService<UpdaterWindow> shown(MainWindowSlot(), &window);
  platform::ScopedService<platform::Keyboard> held(platform::KeysSlot(), &keys);
  return RunUpdater(arg0, CommandTailFromArgs(args), [&] {
    StartupResult startup = RunStartupSequence(window);
    if (!startup.close_requested) PrintInstallation(stdout);
  });
}

}  // namespace vx::ui
