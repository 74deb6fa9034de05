// A System that passes every call to the real one; tests derive from it and
// override only what they fake.
#pragma once

#include <cstdlib>

#include "platform/system.h"

namespace vx::testing {

class ForwardingSystem : public platform::System {
 public:
  ForwardingSystem();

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
  bool StartThread(std::function<void()> body, bool high) override {
    return real_.StartThread(std::move(body), high);
  }
  void Sleep(uint32_t ms) override { real_.Sleep(ms); }
  uint64_t MonotonicMillis() override { return real_.MonotonicMillis(); }
  bool GetEnv(std::string_view name, std::string* value) override {
    return real_.GetEnv(name, value);
  }
  std::string DocumentsFolder() override { return real_.DocumentsFolder(); }
  bool HostName(std::string* name) override { return real_.HostName(name); }
  bool IsTerminal(int stream) override { return real_.IsTerminal(stream); }

 protected:
  platform::System& real_;
};

}  // namespace vx::testing
