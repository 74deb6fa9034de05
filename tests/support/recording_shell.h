// The shell's "open", recorded instead of made; its first answers come from
// `results` (afterwards: opened). Installed for its lifetime.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace vx::testing {

class RecordingShell : public platform::ShellServices {
 public:
  std::deque<bool> results;
  std::vector<std::string> opened;

  bool SpecialFolderPath(platform::ShellFolder, std::string*) override { return false; }
  std::string_view ShortcutExtension() override { return ".desktop"; }
  bool SaveShortcut(std::string_view, const platform::ShellLink&) override { return false; }
  bool OpenDocument(std::string_view target) override {
    opened.emplace_back(target);
    if (results.empty()) return true;
    bool result = results.front();
    results.pop_front();
    return result;
  }

 private:
  platform::ScopedService<platform::ShellServices> installed_{platform::ShellSlot(), this};
};

}  // namespace vx::testing
