// The command lines of the toolkit's programs, read as users of command-line
// tools expect (getopt_long underneath): options and operands in any order,
// "--" ends the options, so an operand that starts with "-" is taken only
// after it; "--help" (or "-h") and "--version" are answered before anything
// else is done. Usage errors go to standard error with exit status 2.
//
// Single-threaded: call it from main, before any thread starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::tools {

inline constexpr int kExitUsage = 2;

struct OptionSpec {
  const char* name;    // the long form, without "--"
  char letter = 0;     // the short form, or 0
  bool value = false;  // takes a value ("--name V", "--name=V", "-x V", "-xV")
};

struct CommandSpec {
  const char* program;   // as messages name it: "vxpublish serve"
  const char* synopsis;  // the "usage:" lines, ending in a line end
  const char* help;      // what --help prints after the synopsis
  std::vector<OptionSpec> options;
};

struct ParsedCommand {
  // The options given, by long name, in the order given, with their values.
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> operands;

  bool Has(std::string_view name) const;
  // The value of the last occurrence, or nothing when the option is not given.
  std::optional<std::string> Value(std::string_view name) const;
};

// Parses argv[1..argc) (argv[0] is the program or subcommand word). Returns
// the exit status when the program is done: 0 after printing the help or the
// version on standard output, kExitUsage after printing a usage error on
// standard error; nothing when it should go on with *parsed.
std::optional<int> ParseCommandLine(int argc, char** argv, const CommandSpec& spec,
                                    ParsedCommand* parsed);

// Prints "<program>: <problem>", the synopsis and a pointer to --help on
// standard error; returns kExitUsage.
int UsageError(const CommandSpec& spec, std::string_view problem);

// "<program> <version>", the first line of every --version.
std::string VersionLine(std::string_view program);

// A whole decimal number within [low, high], or nothing.
std::optional<long long> ParseNumber(std::string_view text, long long low, long long high);

}  // namespace vx::tools
