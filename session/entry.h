// The updater's entry: command line, instance mutexes, the main window's run.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

inline constexpr char kGameMutexName[] = "vexmoor2";
inline constexpr char kToolsetMutexName[] = "CorvaneToolsetMutex";

// The command tail as POSIX delivers it: the arguments after argument 0,
// joined by single blanks.
std::string CommandTailFromArgs(const std::vector<std::string>& args);

// Fills the start-up fields of SessionFlags from argument 0 and the tail.
void ParseCommandLine(std::string_view arg0, std::string_view tail);

// Creates the two instance mutexes with initial ownership (not in internal mode).
void CreateInstanceMutexes();
// Releases ownership of each held mutex and closes the handles.
void ReleaseInstanceMutexes();

// The whole run: sockets, command line, mutexes, the window, release.
// `run_window` runs the main window until it closes. Returns the exit code.
int RunUpdater(std::string_view arg0, std::string_view tail,
               const std::function<void()>& run_window);

}  // namespace vx
