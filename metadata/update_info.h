// The update information readers: what the patch server says about the
// newest updater files and about the next game patch.
//
// Each reader asks the patch version server first (selector, key, 30 polls of
// 100 ms) and fetches the information file from the patch host over HTTP only
// when no reply came; either text is lower-cased before it is read. Both run
// on the session's worker thread and fill a process-wide record that the
// self-update and the game patch step read afterwards. Failures are logged
// and returned as false; nothing throws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Filled by HttpGetLatestAutopatcherInfo; every field is a trimmed text,
// empty when the server's text lacks its key.
struct UpdaterInfo {
  std::string LatestUpdaterVersion;   // "latestautopatcherversion"
  std::string LatestStubVersion;      // "lateststubversion"
  std::string UpdaterPackageMd5;      // "vxupdate.ne_"
  std::string StubPackageMd5;         // "vxm2stub.ex_"
  std::string PatchEnginePackageMd5;  // "patchw32.dl_"
  std::string PatchEngineMd5;         // "patchw32.dll"
  std::string LatestConfigVersion;    // "latest<language>configversion"
  std::string LatestConfigMd5;        // "latest<language>configmd5"
};

// Filled by HttpGetLatestGameInfo.
struct GameUpdateInfo {
  // In: the installed version, set by the caller. Out: the version read from
  // the game executable when the version information had to be restored.
  std::string CurrentVersion;
  // The version the next patch leads to; empty when there is no patch for
  // CurrentVersion.
  std::string NextVersion;
  std::string PatchArchiveName;
  std::string PatchArchiveMd5;     // empty when no checksum applies
  std::vector<std::string> Sites;  // "site" values, in text order
  bool MorePatchesAfter = false;   // the server also names a patch after NextVersion
};

extern UpdaterInfo g_updater_info;
extern GameUpdateInfo g_game_update_info;

// Both records back to their state at process start (tests).
void ResetUpdateInfo();

// Fills g_updater_info for `language` (a language name, lower case). True when
// a text was obtained, even one that lacks keys.
bool HttpGetLatestAutopatcherInfo(std::string_view language);

// Fills g_game_update_info for the installed version in its CurrentVersion
// and `language` (the language word, lower case). Clears the other fields
// first. False when the information text or a needed checksum could not be
// fetched, the server's next version is not a version number (NextVersion is
// then empty), or the version could not be restored.
bool HttpGetLatestGameInfo(std::string_view language);

}  // namespace vx
