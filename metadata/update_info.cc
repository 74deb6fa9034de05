#include "metadata/update_info.h"

#include "diagnostics/log.h"
#include "metadata/info_text.h"
#include "metadata/published_files.h"
#include "metadata/signed_texts.h"
#include "metadata/version_lookup.h"
#include "metadata/versions.h"
#include "network/http.h"
#include "network/version_query.h"
#include "records/installation_context.h"
#include "records/settings.h"
#include "records/window.h"

namespace vx {

UpdaterInfo g_updater_info;
GameUpdateInfo g_game_update_info;

namespace {

// The checksum text of a patch archive, as HttpGetChecksumText fetches it.
std::string FetchArchiveChecksum(const std::string& host, const std::string& archive,
                                 std::string* checksum, bool* refused) {
  return HttpGetChecksumText(host, ChecksumFileName(archive), archive, FileRole::kPatchArchive,
                             checksum, refused);
}

// Equal as the leading-digit integers that IsOlderNumber compares.
bool SameNumber(std::string_view a, std::string_view b) {
  // Dots do not count, so "1.03" and "103" are the same number.
  return !IsOlderNumber(a, b) && !IsOlderNumber(b, a);
}

}  // namespace

void ResetUpdateInfo() {
  g_updater_info = UpdaterInfo{};
  g_game_update_info = GameUpdateInfo{};
}

bool HttpGetLatestAutopatcherInfo(std::string_view language) {
  g_updater_info = UpdaterInfo{};
  const std::string file = UpdaterInfoFileName();
  PurgeUpdaterCache();
  WriteLogId(2085, "", false, kWhite);

  std::string text = RunSignedVersionQuery(VersionQuerySelector::kAutopatcherInfo, kUpdaterInfoKey);
  if (text.empty()) {
    std::string error = HttpGetSignedText(GetSetting(Setting::kPatchHost), file, &text);
    if (!error.empty()) {
      WriteLog("HttpGetLatestAutopatcherInfo -> HttpGetFileContents failed.", "", true, kWhite);
      WriteLog(error, "", false, kRed);
      return false;
    }
  }
  text = LowerInfoText(text);

  UpdaterInfo& info = g_updater_info;
  info.LatestUpdaterVersion = ReadInfoValue(text, "latestautopatcherversion");
  info.LatestStubVersion = ReadInfoValue(text, "lateststubversion");
  info.UpdaterPackageMd5 = ReadInfoValue(text, kUpdaterPackage);
  info.StubPackageMd5 = ReadInfoValue(text, StubPackageKey());
  info.PatchEnginePackageMd5 = ReadInfoValue(text, EnginePackageKey());
  info.PatchEngineMd5 = ReadInfoValue(text, EngineKey());
  info.LatestConfigVersion = ReadInfoValue(text, ConfigVersionKey(language));
  info.LatestConfigMd5 = ReadInfoValue(text, ConfigMd5Key(language));
  return true;
}

bool HttpGetLatestGameInfo(std::string_view language) {
  GameUpdateInfo& info = g_game_update_info;
  info.NextVersion.clear();
  info.PatchArchiveName.clear();
  info.PatchArchiveMd5.clear();
  info.Sites.clear();
  info.MorePatchesAfter = false;

  const std::string host = GetSetting(Setting::kPatchHost);
  const std::string edition = GetEditionTag();
  const std::string file = GameInfoFileName(edition, language);
  WriteLogId(2086, "", false, kWhite);

  std::string text =
      RunSignedVersionQuery(VersionQuerySelector::kGameInfo, GameInfoKey(edition, language));
  if (!text.empty()) {
    WriteLog("Using Version Info from Patch Version Server", "", true, kWhite);
  } else {
    WriteLog("No Response from Patch Version Server. Doing an HTTP get.", "", true, kWhite);
    std::string error = HttpGetSignedText(host, file, &text);
    if (!error.empty()) {
      WriteLog(error, "", false, kRed);
      return false;
    }
  }
  text = LowerInfoText(text);

  info.NextVersion = ReadInfoValue(text, "version" + info.CurrentVersion);
  // Not "no patch": the server named one, in a form that cannot be used.
  if (!IsSafeVersionText(info.NextVersion)) {
    ReportRefusedVersionText(info.NextVersion);
    info.NextVersion.clear();
    return false;
  }
  if (!info.NextVersion.empty()) {
    info.MorePatchesAfter = !ReadInfoValue(text, "version" + info.NextVersion).empty();
  }
  ReadInfoValues(text, "site", &info.Sites);

  std::string from = RemoveDots(info.CurrentVersion);
  const std::string to = RemoveDots(info.NextVersion);
  info.PatchArchiveName = PatchArchiveFileName(edition, language, from, to);
  if (!IsOlderNumber(info.CurrentVersion, info.NextVersion)) return true;
  // Across release lines the patch is not found by a checksum file.
  if (CompareReleaseLine(from, to) != 0) return true;

  std::string checksum;
  bool refused = false;
  std::string error = FetchArchiveChecksum(host, info.PatchArchiveName, &checksum, &refused);
  if (refused) {
    // A checksum text that is there but fails its check is no sign of a
    // wrong version record: nothing is restored, and the step ends.
    WriteLog(error, "", false, kRed);
    return false;
  }
  if (!error.empty()) {
    // No patch from the recorded version: the record may be wrong, so the
    // version is recovered from the installed files and the patch asked for again.
    WriteLog(error, "", false, kRed);
    if (!RestoreGameVersionInfo()) return false;
    GetGameVersion(&info.CurrentVersion);
    from = RemoveDots(info.CurrentVersion);
    if (SameNumber(from, to)) return true;
    info.PatchArchiveName = PatchArchiveFileName(edition, language, from, to);
    checksum.clear();
    error = FetchArchiveChecksum(host, info.PatchArchiveName, &checksum, &refused);
    if (!error.empty()) {
      WriteLog(error, "", false, kRed);
      return false;
    }
  }
  info.PatchArchiveMd5 = ChecksumTextValue(checksum);
  return true;
}

}  // namespace vx
