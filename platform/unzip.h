// Zip extraction: Info-ZIP's UnZip program, run on an argument vector.
//
// The program is looked up once, at the first call, and then kept. It is run
// without a shell, with standard input from the null device (so it can never
// wait for an answer) and with an environment of its own: LC_ALL=C.UTF-8 and,
// when the updater has one, TZ; nothing else, so no options can come from
// UNZIP, UNZIPOPT, ZIPINFO or ZIPINFOOPT.
//
// The vector is the program's command line in the game's notation: argv[0] is
// handed over as given ("unzip.exe"), options (texts starting with '-') as
// given; the folder after "-d" and the archive (the first other argument) are
// game-notation paths and are handed over as Files().NativePath(...). The
// program prints the members it writes with that native folder in front.
//
// Return conventions: Run returns the program's exit code (0 success, 1 a
// warning, larger values errors, as UnZip numbers them), or one of the codes
// below. Nothing here throws. Calls may come from any thread but must not
// overlap; the line sink is called on the calling thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service.h"

namespace vx::platform {

// No UnZip program was found.
inline constexpr int kUnzipNotFound = 127;
// The program was found but could not be started, or its output not read.
inline constexpr int kUnzipNotStarted = 126;
// The program was ended by signal n: kUnzipSignalBase + n.
inline constexpr int kUnzipSignalBase = 128;

enum class UnzipStream { kOutput, kError };

// One line of the program's output, without its line end.
using UnzipLineSink = std::function<void(std::string_view line, UnzipStream stream)>;

class UnzipProgram {
 public:
  virtual ~UnzipProgram() = default;
  // The program's path; empty when none was found.
  virtual std::string ProgramPath() = 0;
  // Runs the program and waits for it; every output line goes to `sink` as it arrives.
  virtual int Run(const std::vector<std::string>& argv, const UnzipLineSink& sink) = 0;
};

UnzipProgram& Unzip();
ServiceSlot<UnzipProgram>& UnzipSlot();

}  // namespace vx::platform
