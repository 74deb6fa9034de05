/*
 * Turns argv into options and operands as a CommandSpec describes them, and prints the help,
 * version and usage errors common to the tools. ParseCommandLine returns an exit code when the
 * program should stop, or nullopt when it should go on with the filled ParsedCommand. Options are
 * stored under their long names whichever form was typed, so Has and Value are asked by long name.
 */
#include "tools/cli/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef VX_TOOLKIT_VERSION
#error "VX_TOOLKIT_VERSION must be defined by the build"
#endif

namespace vx::tools {
namespace {

// Long options get values above any letter, so that both map back to their table entry.
constexpr int kLongBase = 256;
// 254 and 255 lie above the ASCII letters and just below the table's codes, which start at 256.
constexpr int kHelp = kLongBase - 2;
constexpr int kVersion = kLongBase - 1;

}  // namespace

bool ParsedCommand::Has(std::string_view name) const {
  for (const auto& option : options) {
    if (option.first == name) return true;
  }
  return false;
}

std::optional<std::string> ParsedCommand::Value(std::string_view name) const {
  // The last occurrence wins: --level 1 --level 5 gives 5. An option that takes no value gives an
  // empty string, an absent one nullopt.
  std::optional<std::string> value;
  for (const auto& option : options) {
    if (option.first == name) value = option.second;
  }
  return value;
}

std::optional<int> ParseCommandLine(int argc, char** argv, const CommandSpec& spec,
                                    ParsedCommand* parsed) {
  *parsed = ParsedCommand{};
  // "-": operands come back in place as code 1, so the order of options and
  // operands is the user's whatever POSIXLY_CORRECT says; ":": errors are ours.
  std::string letters = "-:h";
  std::vector<option> longs;
  for (size_t i = 0; i < spec.options.size(); ++i) {
    const OptionSpec& o = spec.options[i];
    // The code carries the table index: option 3 gets 256 + 3 = 259, and code - 256 leads back to
    // it below.
    longs.push_back({o.name, o.value ? required_argument : no_argument, nullptr,
                     kLongBase + static_cast<int>(i)});
    if (o.letter) {
      letters += o.letter;
      if (o.value) letters += ':';
    }
  }
  longs.push_back({"help", no_argument, nullptr, kHelp});
  longs.push_back({"version", no_argument, nullptr, kVersion});
  longs.push_back({nullptr, 0, nullptr, 0});

  bool help = false, version = false;
  std::string problem;
  optind = 0;  // a full restart of getopt's state
  opterr = 0;
  for (;;) {
    const int code = getopt_long(argc, argv, letters.c_str(), longs.data(), nullptr);
    if (code == -1) break;
    if (code == 1) {
      parsed->operands.emplace_back(optarg);
    } else if (code == 'h' || code == kHelp) {
      help = true;
    } else if (code == kVersion) {
      version = true;
    } else if (code == '?' || code == ':') {
      // Kept until the end: a --help anywhere still wins over a mistake.
      if (!problem.empty()) continue;
      const std::string given = optind > 0 && optind <= argc ? argv[optind - 1] : "";
      if (code == ':') {
        problem = "option " + given + " needs a value";
      } else if (optopt > 0 && optopt < kLongBase && given.rfind("--", 0) != 0) {
        problem = std::string("unknown option -") + static_cast<char>(optopt);
      } else {
        const std::string name = given.substr(0, given.find('='));
        std::string matches;
        for (const option& o : longs) {
          // getopt_long accepts unique abbreviations, so a failed name is compared as a prefix.
          // With a --verbose in the table, --ver would match both it and --version, and the comma
          // between two matches marks the name as ambiguous.
          if (o.name && name.size() > 2 && std::string(o.name).rfind(name.substr(2), 0) == 0) {
            matches += std::string(matches.empty() ? "" : ", ") + "--" + o.name;
          }
        }
        problem = matches.find(',') != std::string::npos
                      ? "ambiguous option " + name + " (" + matches + ")"
                      : "unknown option " + name;
      }
    } else {
      const OptionSpec* o = nullptr;
      if (code >= kLongBase) {
        o = &spec.options[code - kLongBase];
      } else {
        for (const OptionSpec& candidate : spec.options) {
          if (candidate.letter == code) o = &candidate;
        }
      }
      if (o) parsed->options.emplace_back(o->name, o->value && optarg ? optarg : "");
    }
  }
  // After -- getopt stops, and the arguments left are operands even if they begin with a dash.
  for (int i = optind; i < argc; ++i) parsed->operands.emplace_back(argv[i]);

  // The order sets the precedence: help, then version, then the first mistake.
  if (help) {
    std::fputs(spec.synopsis, stdout);
    std::fputs(spec.help, stdout);
    return 0;
  }
  if (version) {
    std::printf("%s\n", VersionLine(spec.program).c_str());
    return 0;
  }
  if (!problem.empty()) return UsageError(spec, problem);
  return std::nullopt;
}

int UsageError(const CommandSpec& spec, std::string_view problem) {
  std::fprintf(stderr, "%s: %.*s\n%sTry \"%s --help\" for more.\n", spec.program,
               static_cast<int>(problem.size()), problem.data(), spec.synopsis, spec.program);
  return kExitUsage;
}

std::string VersionLine(std::string_view program) {
  // The program's own name: a subcommand shows the version of its program.
  const std::string name(program.substr(0, program.find(' ')));
  return name + " " + VX_TOOLKIT_VERSION;
}

std::optional<long long> ParseNumber(std::string_view text, long long low, long long high) {
  const std::string copy(text);
  // strtoll would skip leading spaces and accept a sign, so the first character must be a digit;
  // negative numbers are refused whatever low is.
  if (copy.empty() || !(copy[0] >= '0' && copy[0] <= '9')) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(copy.c_str(), &end, 10);
  // errno catches overflow, and *end catches trailing text: 12x stops at x.
  if (errno != 0 || *end != '\0' || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace vx::tools
