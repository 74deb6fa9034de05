/*
 * Sorts the command line into the console's own options and the words meant for the updater.
 * Options that are also settings are checked here but kept as environment pairs, which the caller
 * has to export. AnswerCommandLineAtOnce runs the same parser only to answer help, version and
 * errors, and throws its result away, so the updater proper parses the arguments again.
 */
#include "ui/console/console_options.h"

#include <cstdio>

#include "ui/console/console_window.h"

namespace vx::ui {

const char kConsoleUsage[] =
    "Usage: vxupdate [WORD...] [OPTION...]\n"
    "Brings the Vexmoor 2 installation that the updater lies in up to date.\n"
    "\n"
    "Words, as the game and the updater itself pass them:\n"
    "  -auto            update at once, start the game at the end (and its launcher on close)\n"
    "  -launch          start the game's launcher when the updater closes\n"
    "  success, failure1, failure2, failure3\n"
    "                   the outcome of a self-update restart (passed by the stub)\n"
    "  Started with argument 0 \"-internal\" or \"-internaldmc\", the updater runs in the\n"
    "  game's internal mode (auto mode, the game started again at the end).\n"
    "\n"
    "Options:\n"
    "  --update         start the update at once, as pressing Update does\n"
    "  --shift          hold SHIFT: count as always connected       (VXUPDATE_SHIFT=1)\n"
    "  --ctrl           hold CTRL: debug mode, with the log file    (VXUPDATE_CTRL=1)\n"
    "  --json           one JSON event a line on standard output    (VXUPDATE_EVENTS=json)\n"
    "  --answer=WORD    the answer to message boxes when nobody is asked: yes, no, ok,\n"
    "                   cancel or retry; default: the box's first button (VXUPDATE_ANSWER)\n"
    "  --offer=WORD     the answer to optional content offers when nobody is asked: get,\n"
    "                   web or no, with \",never\" to tick \"Never notify me\"; default: no\n"
    "                   (VXUPDATE_OFFER)\n"
    "  -h, --help       this text\n"
    "  --version        the updater's version\n"
    "  --               what follows is taken as words, not options\n"
    "\n"
    "On a terminal the updater asks before it updates (unless -auto or --update), asks\n"
    "the questions of its message boxes and offers, and draws two progress bars with the\n"
    "current file and the transfer speed. Ctrl+C (or SIGTERM) is Cancel: the first stops\n"
    "the running step and ends the session, a second closes the updater at once.\n"
    "\n"
    "Exit status:\n"
    "  0  the session completed, or none was asked for\n"
    "  1  the updater could not start (or a bad command line)\n"
    "  2  aborted (Ctrl+C, SIGTERM, a Cancel answer)\n"
    "  3  no connection, and nothing could be done without one\n"
    "  4  the self-update or a game patch step failed\n"
    "  5  updating is impossible here (no write access, game not found, first run pending)\n"
    "  6  the game, its toolset or another updater is running\n"
    "  7  the computer must be restarted to finish the last patch\n";

// Starts from empty options, so nothing from an earlier call remains. After a false return the
// options hold whatever came before the bad argument and should not be used.
bool ParseConsoleOptions(const std::vector<std::string>& argv, ConsoleOptions* options,
                         std::string* error) {
  *options = ConsoleOptions{};
  bool words_only = false;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // Only the first "--" is dropped; a second one is kept as a word, since words_only is set by
    // then.
    if (i > 0 && !words_only && arg == "--") {
      words_only = true;
      continue;
    }
    if (i > 0 && !words_only && arg == "-h") {
      options->help = true;
      continue;
    }
    // Argument 0 is kept even if it begins with "--", because its text matters to the updater.
    // Words such as "-auto" have a single dash and pass through here too, whether the updater
    // knows them or not.
    if (i == 0 || words_only || arg.rfind("--", 0) != 0) {
      options->args.push_back(arg);
      continue;
    }
    // Split at the first equals sign: "--offer=get,never" gives "--offer" and "get,never". Without
    // one, substr takes the whole argument as the name.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
    // Kept apart from the value, so that "--answer=" counts as given with an empty value and
    // "--answer" as lacking one.
    const bool has_value = equals != std::string::npos;
    // A flag with a value matches no branch, so "--update=1" ends as an unknown option.
    if (name == "--help" && !has_value) {
      options->help = true;
    } else if (name == "--version" && !has_value) {
      options->version = true;
    } else if (name == "--update" && !has_value) {
      options->update = true;
    } else if (name == "--shift" && !has_value) {
      options->exports.emplace_back("VXUPDATE_SHIFT", "1");
    } else if (name == "--ctrl" && !has_value) {
      options->exports.emplace_back("VXUPDATE_CTRL", "1");
    } else if (name == "--json" && !has_value) {
      options->exports.emplace_back("VXUPDATE_EVENTS", "json");
    } else if (name == "--answer" && has_value) {
      // Which box will be shown is not known yet, so a word is accepted if it fits at least one of
      // the three button sets. The parsed result is dropped and the word itself exported.
      MessageBoxResult ignored;
      if (!ParseMessageBoxAnswer(value, MessageBoxButtons::kYesNoCancel, &ignored) &&
          !ParseMessageBoxAnswer(value, MessageBoxButtons::kOkCancel, &ignored) &&
          !ParseMessageBoxAnswer(value, MessageBoxButtons::kRetryCancel, &ignored)) {
        *error = "--answer takes yes, no, ok, cancel or retry, not \"" + value + "\"";
        return false;
      }
      options->exports.emplace_back("VXUPDATE_ANSWER", value);
    } else if (name == "--offer" && has_value) {
      // The three results serve only the check; the text is exported as it was typed.
      int result;
      bool web, never;
      if (!ParseOfferAnswer(value, &result, &web, &never)) {
        *error = "--offer takes get, web or no (with \",never\"), not \"" + value + "\"";
        return false;
      }
      options->exports.emplace_back("VXUPDATE_OFFER", value);
    } else if ((name == "--answer" || name == "--offer") && !has_value) {
      *error = name + " needs a value: " + name + "=WORD";
      return false;
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  return true;
}

std::optional<int> AnswerCommandLineAtOnce(const std::vector<std::string>& argv,
                                           const char* version) {
  // The whole line has to parse before anything is answered, so "--help --nonsense" prints the
  // error, and with both --help and --version the help wins.
  ConsoleOptions options;
  std::string error;
  if (!ParseConsoleOptions(argv, &options, &error)) {
    std::fprintf(stderr, "vxupdate: %s\n\n%s", error.c_str(), kConsoleUsage);
    return kExitCouldNotStart;
  }
  if (options.help) {
    std::fputs(kConsoleUsage, stdout);
    return kExitComplete;
  }
  if (options.version) {
    std::printf("vxupdate %s\n", version);
    return kExitComplete;
  }
  return std::nullopt;
}

}  // namespace vx::ui
