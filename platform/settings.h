// The settings of our own: every value that the game's material leaves to us,
// in one place. Each has a compiled-in default and can be changed without a
// rebuild: by its environment variable, which wins, or by a text value of that
// name under the updater's settings key in the machine-wide hive. A setting
// without a registry name is read from the environment only (it is needed
// before the registry can be read, or is for tests and packagers).
#pragma once

#include <string_view>

namespace vx {

enum class Setting {
  kPatchHost,          // host (and optional ":port") of the information files
  kSupportPage,        // the support web page
  kVersionServerPort,  // UDP port of the patch version server
  kWindowsRunner,      // program that starts Windows executables
  kStallSeconds,       // the window of the slow-retrieval rule, seconds
  kMachineHive,        // SQLite file of the machine-wide registry hive
  kUserHive,           // SQLite file of the current user's hive
  kRegistryWait,       // milliseconds a registry call waits for a hive that another process
                       // holds without changing it (at most ten times as long in all)
  kLockFolder,         // folder of the named mutexes' lock files
  kFrontEnd,           // "console" or "window"; empty: chosen by the display
  kConsoleAnswer,      // answer of console message boxes when nobody can be asked
  kShiftKey,           // "1": the console treats SHIFT as held
  kCtrlKey,            // "1": the console treats CTRL as held
  kPublisherKey,       // the publisher's Ed25519 public key, 64 hex digits; empty: no checks
  kConsoleEvents,      // "json": the console writes one JSON event a line instead of text
  kConsoleOffer,       // the console's answer to optional content offers nobody can answer
  kMinTransferRate,    // bytes a second a transfer must average over every window of kStallSeconds
};

struct SettingInfo {
  Setting id;
  std::string_view registry_name;  // under UpdaterSettingsKey; empty: environment only
  std::string_view env_name;
  std::string_view fallback;  // compiled-in default; empty: computed where used
};

inline constexpr SettingInfo kSettings[] = {
    {Setting::kPatchHost, "Patch Host", "VXUPDATE_PATCH_HOST", "patch.vexmoor2.example"},
    {Setting::kSupportPage, "Support Page", "VXUPDATE_SUPPORT_PAGE",
     "http://support.vexmoor2.example/"},
    {Setting::kVersionServerPort, "Version Server Port", "VXUPDATE_VERSION_PORT", "5121"},
    {Setting::kWindowsRunner, "Windows Runner", "VXUPDATE_WINDOWS_RUNNER", "wine"},
    {Setting::kStallSeconds, "Transfer Stall Seconds", "VXUPDATE_STALL_SECONDS", "60"},
    // Default: $XDG_DATA_HOME/vxupdate/machine.sqlite (~/.local/share/...).
    {Setting::kMachineHive, "", "VXUPDATE_MACHINE_HIVE", ""},
    // Default: $XDG_DATA_HOME/vxupdate/user.sqlite.
    {Setting::kUserHive, "", "VXUPDATE_USER_HIVE", ""},
    {Setting::kRegistryWait, "", "VXUPDATE_REGISTRY_WAIT_MS", "5000"},
    // Default: $XDG_RUNTIME_DIR/vxupdate, else /tmp/vxupdate-<uid>.
    {Setting::kLockFolder, "", "VXUPDATE_LOCK_DIR", ""},
    {Setting::kFrontEnd, "", "VXUPDATE_FRONTEND", ""},
    // "yes", "no", "ok", "cancel" or "retry"; default: the box's first button.
    {Setting::kConsoleAnswer, "", "VXUPDATE_ANSWER", ""},
    {Setting::kShiftKey, "", "VXUPDATE_SHIFT", "0"},
    {Setting::kCtrlKey, "", "VXUPDATE_CTRL", "0"},
    // Downloaded files must carry the publisher's signature when this is set.
    {Setting::kPublisherKey, "Publisher Key", "VXUPDATE_PUBLISHER_KEY", ""},
    {Setting::kConsoleEvents, "", "VXUPDATE_EVENTS", ""},
    // "get", "web" or "no", optionally followed by ",never" (tick the box).
    {Setting::kConsoleOffer, "", "VXUPDATE_OFFER", "no"},
    // Well under a 56K modem's 5 KB/s, far over a trickle that would hold a
    // session for hours.
    {Setting::kMinTransferRate, "Transfer Minimum Rate", "VXUPDATE_MIN_RATE", "1024"},
};

constexpr const SettingInfo& SettingDescription(Setting id) {
  for (const auto& info : kSettings) {
    if (info.id == id) return info;
  }
  return kSettings[0];
}

}  // namespace vx
