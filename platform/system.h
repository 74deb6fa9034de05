// Processes, threads, named mutexes, time and the environment.
//
// Safe to call from any thread. Nothing here throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service.h"

namespace vx::platform {

// A named system-wide mutex. Owned by the thread that acquired it; released by
// Release, or by the system when the owning process dies. The destructor closes
// the handle (releasing ownership first if it is still held).
class NamedMutex {
 public:
  virtual ~NamedMutex() = default;
  // Gives up ownership. False when this handle did not own the mutex.
  virtual bool Release() = 0;
  virtual bool Owned() const = 0;
};

struct MutexCreation {
  std::unique_ptr<NamedMutex> handle;  // null when the mutex could not be created at all
  bool already_existed = false;        // another handle of that name was open
};

// How a started program relates to the updater.
enum class StartMode {
  kInPlace,   // replaces the updater's process; returns only when the start failed
  kSeparate,  // a child process that is not waited for
  kDetached,  // a process of its own session, detached from the updater
};

// A watch for close requests (System::WatchCloseRequests); the watch ends,
// and the system's own handling of the requests comes back, when it goes.
class CloseWatch {
 public:
  virtual ~CloseWatch() = default;
};

struct ProcessStart {
  std::string program;            // path of the file to start (game notation)
  std::vector<std::string> argv;  // argument vector, argv[0] included
  StartMode mode = StartMode::kSeparate;
  std::string windows_runner;  // program that runs Windows executables ("wine")
};

class System {
 public:
  virtual ~System() = default;

  // Starts the sockets library. Cannot fail on POSIX; fakes make it fail.
  virtual bool StartSockets() = 0;

  // Creates or opens the named mutex; with initial_owner the calling thread asks
  // for ownership, which is granted only when the mutex did not exist already.
  virtual MutexCreation CreateNamedMutex(std::string_view name, bool initial_owner) = 0;

  // Starts a program. Windows executables (files beginning with "MZ") go through
  // the runner; others are started directly. False when it could not be started.
  virtual bool StartProcess(const ProcessStart& start) = 0;
  // Ends the process at once with the given code, running nothing further.
  [[noreturn]] virtual void ExitProcessNow(int code) = 0;
  // Waits, at most `milliseconds`, until no other process runs the program
  // file at `path`, so that the file can be replaced. True when none does (any
  // more); false when one still ran at the end of the wait. Windows keeps a
  // running program's file from being replaced, and a program started in
  // place of another runs beside it for a moment; POSIX replaces a running
  // program's file as any other, and returns true at once.
  virtual bool WaitForProgramToEnd(std::string_view path, uint32_t milliseconds) = 0;

  // Starts a thread running `body` and does not wait for it. With high_priority
  // the thread runs at the highest priority a normal process may give itself.
  virtual bool StartThread(std::function<void()> body, bool high_priority) = 0;

  virtual void Sleep(uint32_t milliseconds) = 0;
  // Milliseconds of a monotonic clock.
  virtual uint64_t MonotonicMillis() = 0;
  // Seconds since 1970-01-01 UTC by the system's clock, which its user may
  // have set wrong. Every system's standard library knows it.
  virtual int64_t UnixTimeSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // An environment variable; false when it is not set.
  virtual bool GetEnv(std::string_view name, std::string* value) = 0;
  // Sets a variable of the process's environment, which the programs it
  // starts (also in its place) inherit. Call it before other threads read the
  // environment. False when it could not be set.
  virtual bool SetProcessEnv(std::string_view name, std::string_view value) = 0;

  // Calls `on_close` each time the process is asked from outside to close
  // (POSIX: SIGINT, the terminal's Ctrl+C, and SIGTERM), on a thread of the
  // watch's own and never inside a signal handler, until the returned watch
  // goes. A process started in place of this one does not inherit the watch.
  // One watch at a time; null when none can be set up.
  virtual std::unique_ptr<CloseWatch> WatchCloseRequests(std::function<void()> on_close) = 0;
  // The user's personal documents folder (no trailing separator).
  virtual std::string DocumentsFolder() = 0;
  // The name of this machine.
  virtual bool HostName(std::string* name) = 0;
  // True when standard input (0), output (1) or error (2) is a terminal.
  virtual bool IsTerminal(int stream) = 0;
};

System& Sys();
ServiceSlot<System>& SysSlot();

// The keyboard state at the moment of the call. The front end supplies it (a
// window knows its keys; a console program takes them from its environment).
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool ShiftHeld() = 0;
  virtual bool CtrlHeld() = 0;
};

Keyboard& Keys();
ServiceSlot<Keyboard>& KeysSlot();

}  // namespace vx::platform
