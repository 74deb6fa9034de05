#include "metadata/version_lookup.h"

#include <cstdint>
#include <string>

#include "diagnostics/language.h"
#include "diagnostics/log.h"
#include "metadata/info_text.h"
#include "metadata/published_files.h"
#include "metadata/signed_texts.h"
#include "metadata/versions.h"
#include "network/http.h"
#include "network/version_query.h"
#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "records/settings.h"
#include "records/window.h"

namespace vx {

bool RestoreGameVersionInfo() {
  std::string identification;
  if (!GetToolsetVersion(&identification)) return false;
  WriteLog("User's File Versions: ", identification, true, kWhite);
  WriteLogId(2145, "", false, kWhite);

  std::string text = RunSignedVersionQuery(VersionQuerySelector::kVersionLookup, kVersionLookupKey);
  if (text.empty()) {
    std::string error =
        HttpGetSignedText(GetSetting(Setting::kPatchHost), VersionLookupFileName(), &text);
    if (!error.empty()) {
      WriteLog(error, "", false, kRed);
      return false;
    }
  }
  text = LowerInfoText(text);

  std::string release = ReadInfoValue(text, identification);
  if (!IsSafeVersionText(release)) {
    ReportRefusedVersionText(release);
    release.clear();
  }
  if (release.empty()) {
    WriteLog("Your Vexmoor 2 game setup is not valid. Unable to restore game version information.",
             "", true, kRed);
    return false;
  }

  WriteLogId(2118, "", false, kWhite);
  WriteRegistryText(g_install.GameRegistryKey, "Version", release);

  const size_t blank = identification.find(' ');
  const std::string build = blank == std::string::npos ? "" : identification.substr(0, blank);
  const std::string language = RegistryLanguageName(std::nullopt, "");
  const std::string line = GetMessageText(2069) + " " + release + "." + build + " " + language;
  MainWindow().SetStatusText(line);
  return true;
}

}  // namespace vx
