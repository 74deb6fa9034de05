#include "patching/self_update.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/language.h"
#include "diagnostics/log.h"
#include "metadata/info_text.h"
#include "metadata/published_files.h"
#include "metadata/update_info.h"
#include "metadata/versions.h"
#include "network/signed_files.h"
#include "network/site_selection.h"
#include "patching/checksums.h"
#include "patching/expansion.h"
#include "patching/retry.h"
#include "platform/files.h"
#include "platform/lz.h"
#include "platform/runnable.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/version_resource.h"
#include "records/checksum_text.h"
#include "records/installation_context.h"
#include "records/message_text.h"
#include "records/session_flags.h"
#include "records/settings.h"

namespace vx {
namespace {

bool Fail() {
  WriteLogId(2057, "", false, kRed);
  return false;
}

bool Aborted() { return g_session.AbortRequested.load(); }

void Debug(std::string_view text, std::string_view detail = "") {
  WriteLog(text, detail, true, kWhite);
}

std::string StubPath() { return std::string(kUtilsFolder) + "\\" + kStubFile; }

std::string TempPath(std::string_view name) { return "temp\\" + std::string(name); }

// A package whose checksum is empty or not 32 hexadecimal digits is not
// fetched at all.
bool IsWellFormedChecksum(std::string_view text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

std::vector<std::string> PatchHostSites() { return {"http://" + GetSetting(Setting::kPatchHost)}; }

bool GetPackage(std::string_view remote, std::string_view md5, FileRole role) {
  return IsWellFormedChecksum(md5) &&
         FtpGetPatchFile(remote, TempPath(remote), PatchHostSites(), md5, role);
}

// Signed files prove their bytes but not that they are the newest: an old
// signed program served under its name would roll the updater back, so with
// signatures on, an expanded program must carry the version announced, or,
// where none is announced, be a program with a version at all. A program
// refused here is not installed, and the self-update goes on without it, as
// it does after a failed expansion.
bool CarriesAnnouncedVersion(std::string_view file, std::string_view announced) {
  if (!SignaturesRequired()) return true;
  std::string carried;
  GetShortFileVersion(file, &carried);
  if (announced.empty() ? !carried.empty() : carried == announced) return true;
  WriteLog(announced.empty()
               ? std::string(file) + " carries no version; it is not installed."
               : std::string(file) + " carries version \"" + carried + "\", not the announced \"" +
                     std::string(announced) + "\"; it is not installed.",
           "", false, kRed);
  return false;
}

// The option that tells the restarted updater how it was started.
std::string RestartModeOption() {
  if (g_session.InternalLaunchKind == LaunchKind::kInternal) return "-internal";
  if (g_session.InternalLaunchKind == LaunchKind::kInternalDmc) return "-internaldmc";
  if (g_session.AutoMode) return "-auto";
  if (g_session.LaunchOnClose) return "-launch";
  return "junk";
}

// The value of the first line holding "Version" and "=", or "0".
std::string InstalledConfigVersion(const std::string& path) {
  std::string contents;
  if (!platform::ReadWholeFile(path, &contents)) return "0";
  Debug("Opened Config File: ", path);
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string::npos) end = contents.size();
    std::string_view line(contents.data() + start, end - start);
    if (line.find("Version") != std::string_view::npos) {
      Debug("Found Potential Key: ", "Version");
      size_t equals = line.find('=');
      if (equals != std::string_view::npos) {
        Debug("Extracting Key: ", "Version");
        return TrimInfoValue(line.substr(equals + 1));
      }
    }
    start = end + 1;
  }
  return "0";
}

// Expands a downloaded package, reporting only the last failure.
bool Expand(const std::string& download, const std::string& destination) {
  int32_t result = UncompressFileWithRetries(download, destination);
  if (result < 0) {
    ReportUncompressResult(result, download);
    return false;
  }
  return true;
}

// Brings the stub up to date. False when the step must fail.
bool UpdateStub(const UpdaterInfo& info, const std::string& installed) {
  if (!IsOlderText(installed, info.LatestStubVersion) && !installed.empty()) return true;
  WriteLogId(2094, "", false, kWhite);
  const std::string remote = StubPackageKey();
  if (!GetPackage(remote, info.StubPackageMd5, FileRole::kStub)) {
    Debug("Failed FtpGetPatchFile - ", remote);
    return false;
  }
  platform::FileSystem& files = platform::Files();
  if (!files.IsDirectory(kUtilsFolder) && !files.CreateDirectory(kUtilsFolder)) {
    WriteLogId(2117, kUtilsFolder, false, kRed);
    files.DeleteFile(TempPath(remote));
    return false;
  }
  const std::string stub = StubPath();
  if (!SignaturesRequired()) {
    if (Expand(TempPath(remote), stub)) platform::Runnable().MakeRunnable(stub);
    return true;
  }
  // The installed stub is replaced only by one that carries the announced version.
  const std::string beside = stub + ".new";
  if (!Expand(TempPath(remote), beside)) {
    files.DeleteFile(beside);
    return true;
  }
  if (!CarriesAnnouncedVersion(beside, info.LatestStubVersion)) {
    files.DeleteFile(beside);
    return true;
  }
  platform::Runnable().MakeRunnable(beside);
  files.SetAttributesNormal(stub);
  if (!files.MoveFile(beside, stub)) {
    files.DeleteFile(beside);
    ReportUncompressResult(platform::kLzErrorBadOutHandle, TempPath(remote));
  }
  return true;
}

// Hands over to the stub. Returns only when it could not be started.
void RestartThroughStub(UpdaterWindow& owner) {
  owner.ShowMessageBox(GetBoxMessageText(2081), GetBoxMessageText(2082), MessageBoxButtons::kOk,
                       MessageBoxIcon::kNone);
  owner.SaveWindowPlacement();
  const std::string stub = StubPath();
  // Held until this process ends. An exec closes it, so the stub finds it
  // free at once; a stub started beside a still running updater waits for it.
  platform::MutexCreation lock = platform::Sys().CreateNamedMutex(kRestartLockName, true);
  platform::ProcessStart start;
  start.program = stub;
  start.argv = {stub, RestartModeOption()};
  start.mode = platform::StartMode::kInPlace;
  start.windows_runner = GetSetting(Setting::kWindowsRunner);
  if (platform::Sys().StartProcess(start)) {
    // A platform whose in-place start returns has started the stub beside us.
    platform::Sys().ExitProcessNow(0);
  }
  WriteLog(ReplaceAll(GetMessageText(2139), "<filename>", stub), "", false, kRed);
}

// Brings the updater itself up to date. False when the step must fail.
bool UpdateUpdater(UpdaterWindow& owner, const UpdaterInfo& info, const std::string& installed) {
  if (!IsOlderText(RemoveDots(installed), RemoveDots(info.LatestUpdaterVersion))) return true;
  WriteLogId(2095, "", false, kWhite);
  if (!GetPackage(kUpdaterPackage, info.UpdaterPackageMd5, FileRole::kUpdater)) {
    Debug("Failed FtpGetPatchFile - ", kUpdaterPackage);
    return false;
  }
  // Without a new updater there is nothing to restart: go on with this one.
  // What a failed expansion left is no updater for the stub to put in place.
  if (!Expand(TempPath(kUpdaterPackage), kNewUpdaterFile)) {
    platform::Files().DeleteFile(kNewUpdaterFile);
    return true;
  }
  // The stub puts in place only a whole program with a version block; one
  // that is not (a package cut short can expand without an error) is no
  // reason to restart.
  platform::FixedFileVersion block;
  if (!platform::Versions().IsCompleteProgram(kNewUpdaterFile) ||
      !platform::Versions().QueryFixedVersion(kNewUpdaterFile, &block)) {
    WriteLog(std::string(kNewUpdaterFile) +
                 " is not a whole program with a version block; it is not installed.",
             "", false, kRed);
    platform::Files().DeleteFile(kNewUpdaterFile);
    return true;
  }
  if (!CarriesAnnouncedVersion(kNewUpdaterFile, info.LatestUpdaterVersion)) {
    platform::Files().DeleteFile(kNewUpdaterFile);
    return true;
  }
  platform::Runnable().MakeRunnable(kNewUpdaterFile);
  RestartThroughStub(owner);
  return false;
}

// With signatures on, the expanded library must be the one the signed
// information binds, as the updater and the stub must carry the version
// announced: an old signed package cannot put an old engine back.
bool IsBoundEngine(const std::string& file) {
  const std::optional<FileBinding> binding = FindFileBinding(EngineKey());
  std::string computed;
  if (binding && binding->role == FileRole::kEngine &&
      platform::Files().FileSize(file) == static_cast<int64_t>(binding->size) &&
      VerifyFileChecksum(file, ChecksumText(binding->md5, false), &computed) == 1) {
    return true;
  }
  WriteLog(std::string(kEngineFile) +
               " is not the library that the signed update information names; it is not "
               "installed.",
           "", false, kRed);
  return false;
}

// Brings the patch engine library up to date. False when the step must fail.
bool UpdatePatchEngine(const UpdaterInfo& info, std::string_view installFolder) {
  Debug("Verifying Patchw32.dll checksum.");
  std::string computed;
  if (VerifyFileChecksum(kEngineFile, info.PatchEngineMd5, &computed) == 1) return true;
  Debug(std::string(kEngineFile) + " " + GetMessageText(2100), computed);
  WriteLogId(2102, "", false, kWhite);
  const std::string remote = EnginePackageKey();
  if (!GetPackage(remote, info.PatchEnginePackageMd5, FileRole::kEngine)) return false;
  const std::string engine = std::string(installFolder) + kEngineFile;
  if (!SignaturesRequired()) {
    Expand(TempPath(remote), engine);
    return true;
  }
  const std::string beside = engine + ".new";
  platform::FileSystem& files = platform::Files();
  if (!Expand(TempPath(remote), beside) || !IsBoundEngine(beside)) {
    files.DeleteFile(beside);
    return true;
  }
  files.SetAttributesNormal(engine);
  if (!files.MoveFile(beside, engine)) {
    files.DeleteFile(beside);
    ReportUncompressResult(platform::kLzErrorBadOutHandle, TempPath(remote));
  }
  return true;
}

// Brings the configuration file up to date; never fails the step.
void UpdateConfigFile(const UpdaterInfo& info, std::string_view installFolder,
                      const std::string& language) {
  const std::string installed_path = std::string(installFolder) + kUtilsFolder + "\\" + kConfigFile;
  const std::string installed = InstalledConfigVersion(installed_path);
  Debug("User's Config File Version: ", installed);
  Debug("Latest Config File Version: ", info.LatestConfigVersion);
  // The version becomes part of a file name.
  if (!IsSafeVersionText(info.LatestConfigVersion)) {
    ReportRefusedVersionText(info.LatestConfigVersion);
    return;
  }
  if (!IsOlderText(installed, info.LatestConfigVersion)) return;
  Debug("Updating links");
  const std::string remote = ConfigServerName(language, info.LatestConfigVersion);
  const std::string local = TempPath(remote);
  Debug("Latest Config File CheckSum: ", info.LatestConfigMd5);
  if (!FtpGetPatchFile(remote, local, PatchHostSites(), info.LatestConfigMd5,
                       FileRole::kConfiguration)) {
    Debug("Failed FtpGetPatchFile - ", remote);
    return;
  }
  platform::FileSystem& files = platform::Files();
  files.SetAttributesNormal(installed_path);
  if (!RetryWithWaits(kCopyRetryWaits,
                      [&] { return files.CopyFile(local, installed_path, false); })) {
    WriteLog("Failed to copy Config File", "", true, kRed);
  }
  files.DeleteFile(local);
  g_LinksNeedRefresh = true;
}

}  // namespace

bool PatchUpdateAutopatcher(UpdaterWindow& owner, std::string_view installFolder) {
  std::string updater_version, stub_version;
  GetShortFileVersion(kUpdaterFile, &updater_version);
  GetShortFileVersion(StubPath(), &stub_version);

  const std::string language = LowerAscii(RegistryLanguageName(g_install.LanguageId, ""));
  const bool got_info = HttpGetLatestAutopatcherInfo(language);
  if (!got_info && Aborted()) {
    Debug("HttpGetLatestAutopatcherInfo failed with Abort flag set.");
    return Fail();
  }
  if (got_info && Aborted()) {
    Debug("HttpGetLatestAutopatcherInfo returned success, but signaled an abort.");
  }
  const UpdaterInfo& info = g_updater_info;
  Debug("User's Autopatcher Version: ", updater_version);
  Debug("Latest Autopatcher Version Available: ", info.LatestUpdaterVersion);
  Debug("User's Stub Version: ", stub_version);
  Debug("Latest Stub Version Available: ", info.LatestStubVersion);

  if (!UpdateStub(info, stub_version)) return Fail();
  if (Aborted()) {
    Debug("Post stub patching abort.", "Pre autopatcher patching abort.");
    return Fail();
  }
  if (!UpdateUpdater(owner, info, updater_version)) return Fail();
  if (Aborted()) {
    Debug("Post autopatcher patching abort.");
    return Fail();
  }
  if (!UpdatePatchEngine(info, installFolder)) return Fail();
  if (Aborted()) {
    Debug("Post Patchw32.dll verify abort.");
    return Fail();
  }
  UpdateConfigFile(info, installFolder, language);
  Debug("PatchUpdateAutopatcher returned success.");
  return true;
}

}  // namespace vx
