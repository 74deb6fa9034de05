#include "ui/console/console_app.h"

#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "records/settings.h"
#include "session/entry.h"
#include "session/update_session.h"
#include "ui/console/console_options.h"
#include "ui/console/console_run.h"
#include "ui/console/console_settings.h"
#include "ui/console/console_signals.h"
#include "ui/console/console_window.h"

namespace vx::ui {

int RunConsoleUpdater(int argc, char** argv) {
  ConsoleOptions options;
  std::string error;
  if (!ParseConsoleOptions(std::vector<std::string>(argv, argv + argc), &options, &error)) {
    std::fprintf(stderr, "vxupdate: %s\n\n%s", error.c_str(), kConsoleUsage);
    return kExitCouldNotStart;
  }
  if (options.help) {
    std::fputs(kConsoleUsage, stdout);
    return kExitComplete;
  }
  // Exported, so that they hold after the updater restarts itself through its
  // stub; no other thread runs yet.
  for (const auto& [name, value] : options.exports) setenv(name.c_str(), value.c_str(), 1);
  if (!CheckConsoleSettings(&error)) {
    std::fprintf(stderr, "vxupdate: %s\n", error.c_str());
    return kExitCouldNotStart;
  }

  const bool json = GetSetting(Setting::kConsoleEvents) == "json";
  TransferMeter meter;
  TerminalInput terminal(0);
  ConsoleStreams streams;
  streams.json = json;
  streams.input = !json && platform::Sys().IsTerminal(0) ? &terminal : nullptr;
  streams.colour = !json && platform::Sys().IsTerminal(1);
  streams.bars = !json && platform::Sys().IsTerminal(2);
  streams.meter = &meter;
  ConsoleWindow window(streams);
  EnvironmentKeyboard keys;
  platform::ScopedService<UpdaterWindow> shown(MainWindowSlot(), &window);
  platform::ScopedService<platform::Keyboard> held(platform::KeysSlot(), &keys);

  ConsoleRun run(window, options, streams.input);
  CloseSignals signals([&run] { run.RequestClose(); });
  const std::string arg0 = options.args.empty() ? std::string() : options.args[0];
  int code = kExitCouldNotStart;
  if (RunUpdater(arg0, CommandTailFromArgs(options.args), [&] { code = run.Run(); }) != 0) {
    code = kExitCouldNotStart;
  }
  window.Emit({{"event", "exit"}, {"code", code}});
  // A worker still running (the window was closed under it) ends with the process.
  if (CurrentSessionStatus().running) platform::Sys().ExitProcessNow(code);
  return code;
}

}  // namespace vx::ui
