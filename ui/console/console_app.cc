/*
 * Sets up the console front end and runs one updater session in it. The command line is parsed
 * first and its settings exported to the environment, then the settings are checked and the output
 * streams chosen from them. The window and the keyboard are put into their service slots before
 * RunUpdater calls back into ConsoleRun, whose result becomes the exit code and the last event.
 */
#include "ui/console/console_app.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "records/settings.h"
#include "session/entry.h"
#include "session/update_session.h"
#include "ui/console/console_options.h"
#include "ui/console/console_run.h"
#include "ui/console/console_settings.h"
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
  for (const auto& [name, value] : options.exports) platform::Sys().SetProcessEnv(name, value);
  if (!CheckConsoleSettings(&error)) {
    std::fprintf(stderr, "vxupdate: %s\n", error.c_str());
    return kExitCouldNotStart;
  }

  // Has to come after the exports above, because --json arrives here only as the setting they
  // carry.
  const bool json = GetSetting(Setting::kConsoleEvents) == "json";
  TransferMeter meter;
  TerminalInput terminal;
  const platform::TerminalKind out = platform::Term().PrepareOutput(1);
  const platform::TerminalKind err = platform::Term().PrepareOutput(2);
  ConsoleStreams streams;
  streams.json = json;
  // With JSON events there is no input, colour or progress bar, whatever the terminal can do. A
  // null input means that there is nobody to ask.
  streams.input = !json && platform::Sys().IsTerminal(0) ? &terminal : nullptr;
  streams.colour = !json && out != platform::TerminalKind::kNone;
  streams.bars = !json && err != platform::TerminalKind::kNone;
  streams.out_calls = out == platform::TerminalKind::kCalls;
  streams.err_calls = err == platform::TerminalKind::kCalls;
  streams.title_calls = streams.colour && platform::Term().TitleByCall();
  streams.meter = &meter;
  ConsoleWindow window(streams);
  EnvironmentKeyboard keys;
  // Declared after the objects they point to, so that these two are destroyed first.
  platform::ScopedService<UpdaterWindow> shown(MainWindowSlot(), &window);
  platform::ScopedService<platform::Keyboard> held(platform::KeysSlot(), &keys);

  ConsoleRun run(window, options, streams.input);
  // Ctrl+C and SIGTERM are close requests, as the window's close button is.
  const std::unique_ptr<platform::CloseWatch> close_requests =
      platform::Sys().WatchCloseRequests([&run] { run.RequestClose(); });
  const std::string arg0 = options.args.empty() ? std::string() : options.args[0];
  // Stands if RunUpdater returns without having called the function.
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
