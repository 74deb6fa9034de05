// A System that passes every call to the one installed when it was made;
// tests derive from it and override only what they fake. It installs itself
// for its lifetime and then puts back what it replaced.
#pragma once

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace vx::testing {

class ForwardingSystem : public platform::System {
 public:
  ForwardingSystem() : installed_(platform::SysSlot(), this), real_(installed_.previous()) {}

  bool StartSockets() override { return real_.StartSockets(); }
  platform::MutexCreation CreateNamedMutex(std::string_view name, bool owner) override {
    return real_.CreateNamedMutex(name, owner);
  }
  bool StartProcess(const platform::ProcessStart& start) override {
    return real_.StartProcess(start);
  }
  [[noreturn]] void ExitProcessNow(int code) override {
    real_.ExitProcessNow(code);
    std::abort();  // not reached: the real call does not return
  }
  bool WaitForProgramToEnd(std::string_view path, uint32_t milliseconds) override {
    return real_.WaitForProgramToEnd(path, milliseconds);
  }
  bool StartThread(std::function<void()> body, bool high) override {
    return real_.StartThread(std::move(body), high);
  }
  void Sleep(uint32_t ms) override { real_.Sleep(ms); }
  uint64_t MonotonicMillis() override { return real_.MonotonicMillis(); }
  int64_t UnixTimeSeconds() override { return real_.UnixTimeSeconds(); }
  bool GetEnv(std::string_view name, std::string* value) override {
    return real_.GetEnv(name, value);
  }
  bool SetProcessEnv(std::string_view name, std::string_view value) override {
    return real_.SetProcessEnv(name, value);
  }
  std::unique_ptr<platform::CloseWatch> WatchCloseRequests(
      std::function<void()> on_close) override {
    return real_.WatchCloseRequests(std::move(on_close));
  }
  std::string DocumentsFolder() override { return real_.DocumentsFolder(); }
  bool HostName(std::string* name) override { return real_.HostName(name); }
  bool IsTerminal(int stream) override { return real_.IsTerminal(stream); }

 private:
  platform::ScopedService<platform::System> installed_;

 protected:
  platform::System& real_;
};

// The environment a test runs in: variables of its own, so that a test sets
// and clears them without touching the process's environment (which other
// threads and the processes it starts would see). Only PATH and TZ are taken
// over from the process, so that programs are found and times read as usual.
class EnvironmentSystem : public ForwardingSystem {
 public:
  EnvironmentSystem();
  void SetEnv(std::string_view name, std::string_view value);
  void UnsetEnv(std::string_view name);
  bool GetEnv(std::string_view name, std::string* value) override;
  // The updater's own exports land in the test's environment too.
  bool SetProcessEnv(std::string_view name, std::string_view value) override {
    SetEnv(name, value);
    return true;
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::string, std::less<>> variables_;
};

}  // namespace vx::testing
