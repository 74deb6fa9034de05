// Fakes for the session's tests: the steps, the keyboard, and a system whose
// clock and sleeps are the test's and whose process starts are recorded.
// Each installs itself for its lifetime and then puts back what it replaced.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/system.h"
#include "session/session_steps.h"
#include "tests/support/forwarding_system.h"

namespace vx::testing {

class FakeSteps : public SessionSteps {
 public:
  FakeSteps() : installed_(StepsSlot(), this) {}

  bool connected = true;
  bool local_patch = false;
  bool self_update = true;
  bool restore = false;
  bool content = true;
  // Answers of successive version reads; the last one repeats.
  std::deque<std::string> versions = {"1.10.1115"};
  // Results of successive game patch steps: {result, more after}; afterwards {true, false}.
  std::deque<std::pair<bool, bool>> patches;
  // Runs inside the self-update or a patch step (for example to set the abort flag).
  std::function<void()> during_self_update, during_patch;

  struct PatchCall {
    std::string folder, version;
    bool connected;
  };
  std::vector<std::string> calls;  // step names in order
  std::vector<PatchCall> patch_calls;
  std::string self_update_folder, content_language;

  bool IsUserInternetConnected(UpdaterWindow&) override {
    Record("connectivity");
    return connected;
  }
  bool GetGameVersion(std::string* version) override {
    std::lock_guard<std::mutex> lock(mu_);
    *version = versions.front();
    if (versions.size() > 1) versions.pop_front();
    return true;
  }
  bool FindLocalPatchFile(UpdaterWindow&, std::string_view, std::string* archive,
                          bool findOnly) override {
    Record(findOnly ? "find local" : "find local and copy");
    if (local_patch) *archive = "vxm2_pc_english_from1101115_to1121295.zip";
    return local_patch;
  }
  bool PatchUpdateAutopatcher(UpdaterWindow&, std::string_view folder) override {
    Record("self-update");
    self_update_folder = folder;
    if (during_self_update) during_self_update();
    return self_update;
  }
  bool RestoreGameVersionInfo() override {
    Record("restore");
    return restore;
  }
  bool PatchUpdateGame(UpdaterWindow&, std::string_view folder, std::string_view version,
                       bool online, bool* more) override {
    Record("patch");
    patch_calls.push_back({std::string(folder), std::string(version), online});
    if (during_patch) during_patch();
    std::pair<bool, bool> answer{true, false};
    if (!patches.empty()) {
      answer = patches.front();
      patches.pop_front();
    }
    *more = answer.second;
    return answer.first;
  }
  bool CheckOptionalContent(std::string_view language) override {
    Record("content");
    content_language = language;
    return content;
  }
  void WritePatchIni() override { Record("patch list"); }

  bool Called(const std::string& step) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& call : calls) {
      if (call == step) return true;
    }
    return false;
  }

 private:
  void Record(const std::string& step) {
    std::lock_guard<std::mutex> lock(mu_);
    calls.push_back(step);
  }
  mutable std::mutex mu_;
  platform::ScopedService<SessionSteps> installed_;
};

class FakeKeys : public platform::Keyboard {
 public:
  bool shift = false, ctrl = false;
  bool ShiftHeld() override { return shift; }
  bool CtrlHeld() override { return ctrl; }

 private:
  platform::ScopedService<platform::Keyboard> installed_{platform::KeysSlot(), this};
};

// The clock moves only when the updater sleeps (or the test says so); every
// program start is recorded and answered by `starts_succeed`, in place of
// being made. Mutexes, threads and the environment are the real ones.
class ScriptedSystem : public ForwardingSystem {
 public:
  struct Start {
    std::string program;
    std::vector<std::string> argv;
    platform::StartMode mode;
    std::string runner;
    uint64_t at;  // the clock when it was made
  };
  bool starts_succeed = false;
  // Runs after every sleep, with the sleep's number (1 for the first).
  std::function<void(int)> after_sleep;

  void Sleep(uint32_t ms) override {
    int number;
    {
      std::lock_guard<std::mutex> lock(mu_);
      now_ += ms;
      sleeps_.push_back(ms);
      number = static_cast<int>(sleeps_.size());
    }
    if (after_sleep) after_sleep(number);
  }
  uint64_t MonotonicMillis() override {
    std::lock_guard<std::mutex> lock(mu_);
    return now_;
  }
  void Advance(uint64_t ms) {
    std::lock_guard<std::mutex> lock(mu_);
    now_ += ms;
  }
  bool StartProcess(const platform::ProcessStart& start) override {
    std::lock_guard<std::mutex> lock(mu_);
    starts_.push_back({start.program, start.argv, start.mode, start.windows_runner, now_});
    return starts_succeed && start.mode != platform::StartMode::kInPlace;
  }
  std::vector<Start> starts() const {
    std::lock_guard<std::mutex> lock(mu_);
    return starts_;
  }
  std::vector<uint32_t> sleeps() const {
    std::lock_guard<std::mutex> lock(mu_);
    return sleeps_;
  }

 private:
  mutable std::mutex mu_;
  uint64_t now_ = 1000000;
  std::vector<Start> starts_;
  std::vector<uint32_t> sleeps_;
};

}  // namespace vx::testing
