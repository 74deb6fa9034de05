/*
 * Forwards each step of a session to the free function of the same name, through an object that
 * can be swapped. Callers reach it with Steps(), which returns what the slot holds at that moment.
 * UpdateSessionThread keeps that reference for its whole run, so a replacement must outlive the
 * worker.
 */
#include "session/session_steps.h"

#include "content/optional_content.h"
#include "metadata/version_lookup.h"
#include "metadata/versions.h"
#include "network/connectivity.h"
#include "patching/game_patch.h"
#include "patching/self_update.h"

namespace vx {

// The vx:: prefix matters in these methods: without it the name is looked up in the class first,
// and a call with matching arguments would call itself without end.
bool SessionSteps::IsUserInternetConnected(UpdaterWindow&) { return vx::IsUserInternetConnected(); }

bool SessionSteps::GetGameVersion(std::string* version) { return vx::GetGameVersion(version); }

bool SessionSteps::FindLocalPatchFile(UpdaterWindow& window, std::string_view version,
                                      std::string* archive, bool findOnly) {
  return vx::FindLocalPatchFile(window, version, archive, findOnly);
}

bool SessionSteps::PatchUpdateAutopatcher(UpdaterWindow& window, std::string_view installFolder) {
  return vx::PatchUpdateAutopatcher(window, installFolder);
}

bool SessionSteps::RestoreGameVersionInfo() { return vx::RestoreGameVersionInfo(); }

bool SessionSteps::PatchUpdateGame(UpdaterWindow& window, std::string_view installFolder,
                                   std::string_view version, bool connected, bool* moreAfter) {
  return vx::PatchUpdateGame(window, installFolder, version, connected, moreAfter);
}

bool SessionSteps::CheckOptionalContent(std::string_view languageName) {
  return vx::CheckOptionalContent(languageName);
}

void SessionSteps::WritePatchIni() { vx::WritePatchIni(); }

namespace {
SessionSteps g_real_steps;
// constinit has the slot filled in before any dynamic initialisation runs, so it holds the real
// steps from the start.
constinit platform::ServiceSlot<SessionSteps> g_steps{"session steps", &g_real_steps};
}  // namespace

SessionSteps& Steps() { return g_steps.Get(); }
platform::ServiceSlot<SessionSteps>& StepsSlot() { return g_steps; }

}  // namespace vx
