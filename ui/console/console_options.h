// The console updater's command line: the words that the game and the
// updater itself pass (the result words, "-auto", "-launch", and argument 0
// "-internal" or "-internaldmc"), and the console's own options, which all
// begin with "--" so that they can never be taken for such a word.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vx::ui {

struct ConsoleOptions {
  bool help = false;
  bool version = false;
  bool update = false;  // start the session at once
  // The options that are also settings, as environment variables to export
  // (name, value), so that they still hold after the updater restarts itself.
  std::vector<std::pair<std::string, std::string>> exports;
  // Argument 0 and the words, in order, without our options.
  std::vector<std::string> args;
};

// False with a message when an option is unknown or its value is not allowed.
// "--" ends the options: what follows is taken as words.
bool ParseConsoleOptions(const std::vector<std::string>& argv, ConsoleOptions* options,
                         std::string* error);

// Answers --help, -h, --version and a wrong command line before any front end
// starts (so nothing is opened, read or written for them): prints the usage,
// the version line ("vxupdate <version>") or the error with the usage, and
// returns the exit status; nothing when the updater should go on.
std::optional<int> AnswerCommandLineAtOnce(const std::vector<std::string>& argv,
                                           const char* version);

// The text of "vxupdate --help".
extern const char kConsoleUsage[];

// Exit codes of the console updater.
enum ConsoleExitCode : int {
  kExitComplete = 0,        // the session completed (or none was asked for)
  kExitCouldNotStart = 1,   // bad command line, or the updater could not start
  kExitAborted = 2,         // Cancel: Ctrl+C, SIGTERM, or a Cancel answer
  kExitNotConnected = 3,    // no connection, and nothing to do without one
  kExitStepFailed = 4,      // the self-update or a game patch step failed
  kExitImpossible = 5,      // updating is impossible here (no write access,
                            // game not found, first-run build not yet run)
  kExitGameRunning = 6,     // the game, its toolset or another updater is running
  kExitRestartPending = 7,  // the computer must be restarted after the last patch
};

}  // namespace vx::ui
