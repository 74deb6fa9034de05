/*
 * Decides at start-up whether leftover RT* entries stop the updater or are removed, using a
 * registry counter that persists between starts. The counter is written before the folder is
 * searched, so it advances whether or not there are leftovers.
 */
#include "session/pending_restart.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "records/installation_context.h"
#include "records/message_text.h"
#include "records/registry_layer.h"
#include "session/launch.h"

namespace vx {
namespace {
constexpr uint64_t kCleanUpStart = 3;
}  // namespace

bool CountsAsPendingRestartEntry(std::string_view name) {
  // Positions count from 0, so at least one other character must stand between "RT" and the first
  // digit. "RTa1" has its digit at 3 and counts; "RT12" has it at 2 and does not, nor does a name
  // without digits.
  if (name.substr(0, 2) != "RT" || name.find('.') != std::string_view::npos) return false;
  size_t digit = name.find_first_of("0123456789");
  return digit != std::string_view::npos && digit >= 3;
}

void CheckPendingRestart(UpdaterWindow& window) {
  const std::string& key = g_install.UpdaterSettingsKey;
  uint32_t count = 0;
  uint32_t next = 0;
  bool clean_up = false;
  // A missing value stores 0. From then on 0 becomes 1, 1 becomes 2, and 2 gives 2 + 1 >= 3, which
  // turns on the clean-up and stores 0. The 64-bit sum keeps a stored 4294967295 from wrapping
  // round to 0.
  if (ReadRegistryNumber(key, "RebootMessageCount", &count)) {
    if (static_cast<uint64_t>(count) + 1 >= kCleanUpStart) {
      clean_up = true;
    } else {
      next = count + 1;
    }
  }
  WriteRegistryNumber(key, "RebootMessageCount", next);

  std::vector<platform::DirEntry> leftovers;
  for (platform::DirEntry& entry : platform::Files().FindFiles("RT*")) {
    if (CountsAsPendingRestartEntry(entry.name)) leftovers.push_back(std::move(entry));
  }
  if (clean_up) {
    for (const platform::DirEntry& entry : leftovers) {
      if (entry.is_directory) {
        platform::Files().RemoveDirectory(entry.name);
      } else {
        platform::Files().SetAttributesNormal(entry.name);
        platform::Files().DeleteFile(entry.name);
      }
    }
    return;
  }
  if (leftovers.empty()) return;
  window.ShowMessageBox(GetBaseMessageText(2135), GetBaseMessageText(2136), MessageBoxButtons::kOk,
                        MessageBoxIcon::kNone);
  CloseWindowNow(window);
}

}  // namespace vx
