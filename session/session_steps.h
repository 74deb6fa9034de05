// The steps an update session runs, behind one table, so that the session's
// decisions can be tried against fakes of them.
//
// The table installed at start calls the real steps. A test replaces it for
// a while with platform::ScopedService<SessionSteps>(StepsSlot(), &fake); a
// fake derives from SessionSteps and overrides only the steps it fakes. Each
// step keeps the contract of the function it stands for (see their headers);
// the table adds nothing.
#pragma once

#include <string>
#include <string_view>

#include "platform/service.h"
#include "records/window.h"

namespace vx {

class SessionSteps {
 public:
  virtual ~SessionSteps() = default;

  // The connectivity test (network/connectivity.h).
  virtual bool IsUserInternetConnected(UpdaterWindow& window);
  // The installed game's version; false (version unchanged) when unknown.
  virtual bool GetGameVersion(std::string* version);
  // A patch archive for `version` lies in the game folder (patching/game_patch.h).
  virtual bool FindLocalPatchFile(UpdaterWindow& window, std::string_view version,
                                  std::string* archive, bool findOnly);
  // The self-update (patching/self_update.h); may not return.
  virtual bool PatchUpdateAutopatcher(UpdaterWindow& window, std::string_view installFolder);
  // The recovery of a lost game version (metadata/version_lookup.h).
  virtual bool RestoreGameVersionInfo();
  // One game patch step (patching/game_patch.h).
  virtual bool PatchUpdateGame(UpdaterWindow& window, std::string_view installFolder,
                               std::string_view version, bool connected, bool* moreAfter);
  // The optional content step (content/optional_content.h).
  virtual bool CheckOptionalContent(std::string_view languageName);
  // The game's patch list file (patching/game_patch.h).
  virtual void WritePatchIni();
};

SessionSteps& Steps();
platform::ServiceSlot<SessionSteps>& StepsSlot();

}  // namespace vx
