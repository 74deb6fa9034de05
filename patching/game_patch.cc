/*
 * Carries out one patch step: takes an archive from the game folder, or else downloads the one the
 * server names, extracts it, runs the binary patch, copies the loose files and records the new
 * version. A local archive wins over the server, and the repair rules are tried only on the server
 * path. The steps share g_ExtractedFiles, the server's answer in g_game_update_info and the
 * session's abort flag. Order matters: the binary patch file leaves the list before loose files
 * are copied, and MovedOn judges the result before the registry is written. Separately, the add-on
 * files in "patch" are listed for the game.
 */
#include "patching/game_patch.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "diagnostics/language.h"
#include "diagnostics/log.h"
#include "metadata/info_text.h"
#include "metadata/update_info.h"
#include "metadata/versions.h"
#include "network/site_selection.h"
#include "patching/checksums.h"
#include "patching/extraction.h"
#include "patching/extraction_check.h"
#include "patching/game_settings.h"
#include "patching/patch_engine.h"
#include "patching/post_unzip.h"
#include "patching/retry.h"
#include "patching/self_update.h"
#include "patching/shortcuts.h"
#include "platform/files.h"
#include "platform/text.h"
#include "records/installation_context.h"
#include "records/message_text.h"
#include "records/registry_layer.h"
#include "records/session_flags.h"
#include "records/settings.h"

namespace vx {
namespace {

constexpr char kTemp[] = "temp";

void Debug(std::string_view text, std::string_view detail = "") {
  WriteLog(text, detail, true, kWhite);
}

// Set when the user cancels over disk space and when a copy into the game folder fails. ApplyPatch
// also returns false because of it, so its caller asks here before showing the support text.
bool Aborted() { return g_session.AbortRequested.load(); }

bool Fail() {
  WriteLogId(2057, "", false, kRed);
  return false;
}

// Ends in Fail, which keeps message 2057 last; a caller that also called Fail would log it twice.
bool FailWithSupport() {
  WriteLogId(2157, "", false, kRed);
  WriteLog(GetSetting(Setting::kSupportPage), "", false, kRed);
  return Fail();
}

// Empty text is refused because LocalTargetDigits returns it for a name without "_to"; all_of
// alone would accept it.
bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The target version's digits of a local archive name: after "_to", up to ".zip".
std::string LocalTargetDigits(std::string_view name) {
  // The search for "_to" starts at "_from", so the same letters earlier in the name are not taken
  // for the mark. A name ending in "_from1201541_to1211549.zip" gives "1211549".
  size_t from = name.find("_from");
  size_t to = name.find("_to", from == std::string_view::npos ? 0 : from);
  if (to == std::string_view::npos) return "";
  std::string_view rest = name.substr(to + 3);
  size_t zip = rest.rfind(".zip");
  if (zip == std::string_view::npos) zip = rest.find(".");
  return std::string(rest.substr(0, zip));
}

// The game's language name as the catalogue spells it ("English").
std::string GameLanguageName() {
  return InstalledLanguageName(g_install.InstallFolder, g_install.LanguageId,
                               g_install.LanguageName);
}

// A server installation uses the word "server" whatever its language, both in local archive names
// and in the request for update information.
std::string LanguageWord(const std::string& languageName) {
  return g_install.ServerInstall ? "server" : LowerAscii(languageName);
}

// For the word "english" and version 1.20.1541 the pattern ends in "_english_from1201541*.zip".
// The star leaves the target version open, so several archives can match.
std::string LocalArchivePattern(std::string_view word, std::string_view installedVersion) {
  return LowerInfoText(std::string("vxm2_") + GetEditionTag() + "_" + std::string(word) + "_from" +
                       RemoveDots(installedVersion) + "*.zip");
}

// Opens the file instead of asking whether it exists, so one that is present but cannot be read
// counts as missing for the repair rules.
bool CanOpen(std::string_view path) {
  return platform::Files().Open(path, platform::OpenMode::kRead) != nullptr;
}

bool HasChecksum(std::string_view path, std::string_view md5) {
  std::string ignored;
  return VerifyFileChecksum(path, md5, &ignored) == 1;
}

// `version` holds the version to ask the server about, which is the installed one when no rule
// applies; `word` and `real` are filled only when `applied` is true.
struct FixUp {
  bool applied = false;
  std::string word;
  std::string version;  // pretended installed version
  std::string real;     // the installed version it stands in for
};

// The repair patches for known damaged or incomplete installations; the first
// rule that applies wins, and rule 8 is tested on the possibly pretended version.
FixUp ApplyFixUpRules(const std::string& word, const std::string& installed) {
  FixUp fix;
  fix.version = installed;
  // The first four characters without their dot make the number: "1.20.1541" gives 120 and
  // "1.10.1115" gives 110. The tests against 120 and 122 therefore ignore the build part.
  const int n = std::atoi(RemoveDots(std::string_view(installed).substr(0, 4)).c_str());
  const bool early = installed == "1.10.1115" || installed == "1.10.1116" || n >= 120;
  constexpr char kModule[] = "modules\\1000_Vexmoor_A1.mod";
  constexpr char kX1Module[] = "modules\\A_X1.mod";
  constexpr char kX2Data[] = "data\\2DA_X2.zip";
  // Each rule replaces both the language word and the version of the request, so that the server
  // is asked for the repair archive and not for the next ordinary patch.
  auto apply = [&](std::string w, std::string v) {
    fix.applied = true;
    fix.word = std::move(w);
    fix.version = std::move(v);
  };
  // The large module is hashed once for the three rules that look at it; an
  // unreadable one matches none of them.
  std::string module_md5;
  if (early && !GetFileChecksum(kModule, &module_md5)) module_md5.clear();
  if (EqualsNoCase(module_md5, "b914184a45cca98f2c19a81cfeeba7e5")) {
    apply("modfix", "1.00.788");
  } else if (EqualsNoCase(module_md5, "faa748afbe5726b52acce22b1af76491")) {
    apply("modfix", "1.03.840");
  } else if (EqualsNoCase(module_md5, "5e700bb612082c2a410380f39946f1cf")) {
    apply("modfix", "1.04.870");
  } else if (n >= 120 && HasChecksum(kX1Module, "b44660935a262fa4179592cffe5ba0ac")) {
    apply("modfix_x1", "1.10.1115");
  } else if (const bool x2 = n >= 120 && CanOpen(kX2Data); x2 && !CanOpen("data\\scripts_X2.zip")) {
    // `x2` is declared in this branch's condition and stays visible in the branches after it, so
    // they need not open the data file again.
    apply("scriptfix", "1.20.1541");
  } else if (x2 && CanOpen(kX1Module) && !CanOpen("data\\VO_X1.zip")) {
    // The only repair whose word depends on the language: "english" becomes "englishvofix".
    apply(word + "vofix", "1.20.1541");
  } else if (n >= 122 && x2 && CanOpen(kX1Module) &&
             HasChecksum("Campaigns\\Vexmoor 2 Campaign_X1\\gl_thornwake.dlg",
                         "e59c175d78248368bca9bf6acb53f979")) {
    apply("modfix_nx1", "1.21.1549");
  }
  // This never replaces an earlier choice: none of the versions set above is 1.12.1295, and an
  // installed 1.12.1295 gives 112, too low for the rules above.
  if (fix.version == "1.12.1295" && !CanOpen("Microsoft.VC80.DebugCRT.manifest")) {
    apply("toolsetfix", "1.12.1295");
  }
  if (fix.applied) fix.real = installed;
  return fix;
}

// Whether the patch just applied moved the installation on, so that asking
// for the next one cannot end where this one began: a repair must leave its
// rule no longer applying, and a patch that another one follows must change
// the game's version. Otherwise the session would fetch and apply the same
// patch for ever; a red line says which one did not hold.
bool MovedOn(const FixUp& fix, const std::string& word, const std::string& installed,
             const std::string& archive, bool moreAfter) {
  if (fix.applied) {
    // The rules run again on the patched files, still with the old installed version. The same
    // word and pretended version mean that the damage is still there; a different rule counts as
    // progress and can be served by the next step.
    const FixUp again = ApplyFixUpRules(word, installed);
    if (!again.applied || again.word != fix.word || again.version != fix.version) return true;
    WriteLog("The repair patch did not repair the installation: ", archive, false, kRed);
    return false;
  }
  // When no patch follows there is no next request that could repeat this one, so the version is
  // not looked at.
  if (!moreAfter) return true;
  std::string now;
  // A version that cannot be read counts as not moved.
  if (GetGameVersion(&now) && now != installed) return true;
  WriteLog("The patch left the game's version where it was: ", archive, false, kRed);
  return false;
}

// The digits with dots put back where the installed version had its first two.
std::string WithDotsAt(std::string digits, size_t first, size_t second) {
  // The second position already counts the first dot, so the dots must go in from left to right.
  // An installed 1.20.1541 has them at 1 and 4, which turns "1211549" into "1.211549" and then
  // "1.21.1549". A missing dot, or digits too short to reach a position, skips that insertion.
  if (first != std::string::npos && first <= digits.size()) digits.insert(first, ".");
  if (second != std::string::npos && second <= digits.size()) digits.insert(second, ".");
  return digits;
}

// A local archive's digits: dots after the first and the third digit from five on.
std::string LocalVersionText(std::string digits) {
  if (digits.size() >= 5) {
    // Position 4 below counts the dot inserted here: "1211549" becomes "1.211549", then
    // "1.21.1549".
    digits.insert(1, ".");
    digits.insert(4, ".");
  }
  return digits;
}

// "1.21.1549" gives "1.21". With fewer than two dots the text comes back whole, because substr
// takes npos as everything that is left.
std::string BeforeSecondDot(std::string_view version) {
  size_t first = version.find('.');
  size_t second = first == std::string_view::npos ? first : version.find('.', first + 1);
  return std::string(version.substr(0, second));
}

void FillBothBars(UpdaterWindow& owner) {
  owner.SetPercent(ProgressBar::kOverall, 100);
  owner.SetCurrentPercent(100);
}

// What a failed step leaves in "temp" goes: the archive (unless the user keeps
// downloads) and whatever the extraction put there.
void CleanTemp(std::string_view archive) {
  platform::FileSystem& files = platform::Files();
  // Attributes are reset before each delete because Windows refuses to delete a read-only file.
  for (const std::string& member : g_ExtractedFiles) {
    files.SetAttributesNormal(std::string(kTemp) + "\\" + member);
    files.DeleteFile(std::string(kTemp) + "\\" + member);
  }
  // The list is shared with the copying steps; emptying it keeps a later step from looking for
  // files that are gone.
  g_ExtractedFiles.clear();
  // An empty name would make the path the folder "temp" itself, so it is passed over.
  if (!archive.empty() && !g_session.SaveDownloadedPatchFiles) {
    files.SetAttributesNormal(std::string(kTemp) + "\\" + std::string(archive));
    files.DeleteFile(std::string(kTemp) + "\\" + std::string(archive));
  }
}

bool FailAndClean(std::string_view archive, bool withSupport) {
  CleanTemp(archive);
  return withSupport ? FailWithSupport() : Fail();
}

std::string FormatRequired(double megabytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", megabytes);
  return text;
}

// The value is capped at INT32_MAX before the cast, because the format takes an int.
std::string FormatFree(uint64_t megabytes) {
  char text[32];
  // "%.0d" as the game's own message shows it: nothing at all for 0.
  std::snprintf(text, sizeof text, "%.0d",
                static_cast<int>(std::min<uint64_t>(megabytes, INT32_MAX)));
  return text;
}

// FindLocalPatchFile for a language word already looked up: a patch step
// looks the language up once.
bool FindLocalPatchFile(UpdaterWindow& owner, const std::string& word,
                        std::string_view installedVersion, std::string* archiveName,
                        bool findOnly) {
  archiveName->clear();
  std::string best;
  uint64_t best_size = 0;
  for (const platform::DirEntry& entry :
       platform::Files().FindFiles(LocalArchivePattern(word, installedVersion))) {
    if (entry.is_directory) continue;
    // The name becomes a path in "temp" and its target version the registry's.
    if (!IsPlainFileName(entry.name) || !IsDigits(LocalTargetDigits(entry.name))) {
      WriteLog("Not a patch archive name, passed over: ", entry.name, true, kRed);
      continue;
    }
    // When several archives start from the installed version, the name that IsOlderText ranks
    // latest wins, and its size is kept for the space check.
    if (best.empty() || IsOlderText(best, entry.name)) {
      best = entry.name;
      best_size = entry.size;
    }
  }
  if (best.empty()) return false;
  *archiveName = best;
  // A mere search ends here, before the disk space question and before anything in "temp" is
  // touched.
  if (findOnly) return true;

  // Three times the archive's size, in units of 1024000 bytes: an archive of 10240000 bytes
  // requires 30. With 25 free the user is asked, with 30 not. If the free space cannot be read,
  // the question is left out and the copy goes ahead.
  const double required = 3.0 * static_cast<double>(best_size) / 1024000.0;
  uint64_t free_bytes = 0;
  if (platform::Files().FreeDiskSpace(&free_bytes)) {
    const uint64_t free_mb = free_bytes / 1048576;
    if (static_cast<double>(free_mb) < required) {
      std::string text = GetBoxMessageText(2126);
      text = ReplaceAll(std::move(text), "XXX", FormatRequired(required));
      text = ReplaceAll(std::move(text), "YYY", FormatFree(free_mb));
      if (owner.ShowMessageBox(text, GetBoxMessageText(2125), MessageBoxButtons::kOkCancel,
                               MessageBoxIcon::kWarning) == MessageBoxResult::kCancel) {
        WriteLogId(2041, "", false, kRed);
        // Nothing has been copied yet although `archiveName` is already set, so a caller must test
        // the abort flag before using the name.
        g_session.AbortRequested = true;
        return true;
      }
    }
  }

  platform::FileSystem& files = platform::Files();
  const std::string target = std::string(kTemp) + "\\" + best;
  files.SetAttributesNormal(kTemp);
  // A read-only copy left by an earlier run would otherwise block the copy over it.
  files.SetAttributesNormal(target);
  if (!RetryWithWaits(kCopyRetryWaits, [&] { return files.CopyFile(best, target, false); })) {
    // The user is told, but the result stays true because an archive was found; PatchUpdateGame
    // notices a missing copy when it looks for the archive in "temp".
    TellCopyFailed(owner, target);
  }
  return true;
}

}  // namespace

bool FindLocalPatchFile(UpdaterWindow& owner, std::string_view installedVersion,
                        std::string* archiveName, bool findOnly) {
  return FindLocalPatchFile(owner, LanguageWord(GameLanguageName()), installedVersion, archiveName,
                            findOnly);
}

bool PatchUpdateGame(UpdaterWindow& owner, std::string_view installFolder,
                     std::string_view installedVersion, bool online, bool* moreAfter) {
  const std::string language_name = GameLanguageName();
  const std::string language_word = LanguageWord(language_name);
  const std::string installed(installedVersion);
  std::string archive;
  // The local path does not write `moreAfter`, so MovedOn is then given whatever the caller put
  // there; it must be initialised before the call.
  const bool local = FindLocalPatchFile(owner, language_word, installed, &archive, false);

  std::string current;  // the installed version the patch starts from, possibly pretended
  std::string next;     // the version it leads to, with its dots
  std::string registry_version;
  FixUp fix;
  if (!local) {
    Debug("PatchUpdateGame->FindLocalPatchFile.", "No local patch file found.");
    if (!online) {
      Debug("PatchUpdateGame", "User Not Connected.");
      WriteLogId(2083, "", false, kRed);
      return FailWithSupport();
    }
    fix = ApplyFixUpRules(language_word, installed);
    GameUpdateInfo& info = g_game_update_info;
    // The shared record carries the request and the answer: the version, real or pretended, is set
    // before the call, and the next version, archive name, checksum and sites are read only after
    // it succeeds.
    info.CurrentVersion = fix.version;
    if (!HttpGetLatestGameInfo(fix.applied ? fix.word : language_word)) {
      Debug("PatchUpdateGame->HttpGetLatestGameInfo failed.", "Connected.");
      return FailWithSupport();
    }
    if (Aborted()) {
      Debug("PatchUpdateGame. Abort Detected.", "Connected.");
      return Fail();
    }
    *moreAfter = info.MorePatchesAfter;
    current = info.CurrentVersion;
    Debug("User's Game Version: ", current);
    WriteLogId(2067, info.NextVersion, false, kWhite);
    const size_t first_dot = current.find('.');
    const size_t second_dot =
        first_dot == std::string::npos ? first_dot : current.find('.', first_dot + 1);
    // A repair goes on even when the next version is not newer than the pretended one, because it
    // was chosen for damaged or missing files and not for an old version.
    if (!IsOlderNumber(current, info.NextVersion) && !fix.applied) {
      // Nothing was patched, so no step follows this one, whatever lines
      // the server has after the installed version.
      *moreAfter = false;
      WriteLogId(2063, "", false, kGreen);
      FillBothBars(owner);
      AskWaterOptimizations();
      return true;
    }
    // After a repair the ordinary patch is still to come, so the caller is told to take another
    // step whatever the server said.
    if (fix.applied) {
      info.MorePatchesAfter = true;
      *moreAfter = true;
    }
    archive = info.PatchArchiveName;
    // The name is joined to "temp" for the download, so it has to be checked before anything is
    // written under it.
    if (!IsPlainFileName(archive)) {
      WriteLog("The patch archive's name is not a plain file name: ", archive, true, kRed);
      return Fail();
    }
    if (!FtpGetPatchFile(archive, std::string(kTemp) + "\\" + archive, info.Sites,
                         info.PatchArchiveMd5, FileRole::kPatchArchive)) {
      Debug("PatchUpdateGame->FtpGetPatchFile failed.");
      return FailWithSupport();
    }
    next = WithDotsAt(RemoveDots(info.NextVersion), first_dot, second_dot);
    // After a repair of 1.20.1541 the registry keeps "1.20"; an ordinary patch to 1.21.1549 makes
    // it "1.21".
    registry_version = BeforeSecondDot(fix.applied ? fix.real : next);
  } else {
    // Also reached when the user cancelled over disk space, since the search returns true in that
    // case.
    if (Aborted()) {
      Debug("Abort before patching from local file.");
      CleanTemp(archive);
      return Fail();
    }
    WriteLogId(2096, archive, false, kWhite);
    next = LocalVersionText(LocalTargetDigits(archive));
    registry_version = BeforeSecondDot(next);
    // Only the local path asks for the library in advance, and it can fetch it only when online.
    // On the server path a missing library shows when ApplyPatch tries to load it.
    if (!HasPatchEngine()) {
      if (!online) {
        Debug("Abort due to missing DLL and no Internet Connection.");
        return FailAndClean(archive, false);
      }
      WriteLogId(2089, "", false, kWhite);
      if (!PatchUpdateAutopatcher(owner, installFolder)) {
        Debug("PatchUpdateGame->PatchUpdateAutoPatcher: ", "Failed to get needed DLLs");
        return FailAndClean(archive, false);
      }
    }
  }

  // Extraction.
  const std::string path = std::string(kTemp) + "\\" + archive;
  platform::FileSystem& files = platform::Files();
  if (files.IsDirectory(path)) WriteLog("Zip file is a directory.", "", false, kRed);
  if (!files.Exists(path)) {
    WriteLogId(2018, ":  " + ShownPath(path), false, kRed);
    return Fail();
  }
  WriteLogId(2090, ShownPath(path), false, kWhite);
  const int code = UnzipArchive(GamePatchUnzipVector(path));
  if (code != 0) {
    WriteLogId(2098, ShownPath(path), false, kRed);
    WriteLogId(2108, "", false, kRed);
    // Logged directly so that the return code can follow it; calling Fail afterwards would repeat
    // the message.
    WriteLogId(2057, "", false, kRed);
    WriteLog(std::to_string(code), "", false, kRed);
    WriteLog("Unzip return code: ", std::to_string(code), true, kRed);
    CleanTemp(archive);
    return false;
  }

  // The binary patch.
  std::string patch_file;
  // Has to run before the loose files are copied: it takes the ".rtp" file off g_ExtractedFiles,
  // and the next step treats what remains as loose or instruction files.
  if (!PostUnzipCopyRTPatchFile(owner, &patch_file)) {
    Debug("PostUnzipCopyRTPatchFile failed.");
    return FailAndClean(archive, false);
  }
  if (!ApplyPatch(installFolder, patch_file)) {
    Debug("UpdateGame->ApplyPatch failed.");
    CleanTemp(archive);
    return Aborted() ? Fail() : FailWithSupport();
  }

  // Loose files and instruction files.
  std::string shortcut_manifest, ini_updates, two_da_archive;
  if (!PostUnzipCopyPatchFiles(owner, &shortcut_manifest, &ini_updates, &two_da_archive)) {
    Debug("PostUnzipCopyPatchFiles failed.");
    return FailAndClean(archive, true);
  }
  if (!shortcut_manifest.empty()) {
    Debug("Making short cut.");
    MakeShortcutFromManifest(shortcut_manifest);
  }
  if (!two_da_archive.empty()) {
    Debug("Updating User's 2DA source files.");
    Update2DASource(installFolder, two_da_archive);
  }
  // Has to follow the copying, because the repair rules look at loose files such as
  // "data\scripts_X2.zip", and to precede the registry, so that a patch that did not hold is not
  // recorded there.
  if (!MovedOn(fix, language_word, installed, archive, *moreAfter)) {
    CleanTemp(archive);
    return Fail();
  }

  WriteLogId(2097, "", false, kGreen);
  Debug("Update new version info in registry.");
  if (!g_install.ServerInstall) {
    WriteRegistryText(g_install.GameRegistryKey, "Version", registry_version);
  }

  std::string build;
  GetPrivateBuild(GameExecutable(), &build);
  // With a build number the registry's text is extended by it: "1.21" and "1549" give "1.21.1549".
  // Without one, the version the patch leads to is shown.
  const std::string shown = build.empty() ? next : registry_version + "." + build;
  const std::string status = GetMessageText(2069) + " " + shown + " " + language_name;
  owner.SetStatusText(status);
  WriteLog(status, "", false, kWhite);

  if (!g_session.SaveDownloadedPatchFiles) files.DeleteFile(std::string(kTemp) + "\\" + archive);
  if (g_install.ServerInstall) UpdateTalkTable(language_name, installFolder, local);
  FillBothBars(owner);
  if (!ini_updates.empty()) {
    Debug("Updating User's INI files.");
    ApplyIniUpdates(ini_updates);
  }
  AskWaterOptimizations();
  ShowPatchNotes(owner);
  return true;
}

void WritePatchIni() {
  platform::FileSystem& files = platform::Files();
  if (!files.IsDirectory("patch")) files.CreateDirectory("patch");
  // Without add-on files the list is still written, with its heading alone, so entries for files
  // since removed disappear.
  std::string contents = "[Patch]\r\n";
  int index = 0;
  for (const platform::DirEntry& entry : files.FindFiles("patch\\*.erf")) {
    if (entry.is_directory) continue;
    char key[32];
    // Keys count from 000 in the order of the search. The search pattern guarantees a
    // four-character ending, which is cut off: a first file "extra.erf" gives
    // "PatchFile000=extra".
    std::snprintf(key, sizeof key, "PatchFile%03d=", index++);
    contents += key + entry.name.substr(0, entry.name.size() - 4) + "\r\n";
  }
  // Written beside and renamed: the game never reads half a list.
  if (!files.ReplaceFileContents("vxmpatch.ini", contents)) {
    WriteLog("Failed to open patch ININ file for writing.",
             ShownPath(g_install.InstallFolder + "vxmpatch.ini"), true, kRed);
  }
}

}  // namespace vx
