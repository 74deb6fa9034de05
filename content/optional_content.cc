#include "content/optional_content.h"

#include "diagnostics/log.h"
#include "metadata/published_files.h"
#include "metadata/signed_texts.h"
#include "network/http.h"
#include "network/signed_files.h"
#include "network/version_query.h"
#include "patching/checksums.h"
#include "patching/extraction.h"
#include "patching/extraction_check.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/text.h"
#include "records/installation_context.h"
#include "records/message_text.h"
#include "records/registry_layer.h"
#include "records/settings.h"

namespace vx {
namespace {

constexpr uint32_t kDocumentRetryMillis = 500;

// Opens an installed document; the shell gets one more try after a pause.
void OpenDocument(const std::string& path) {
  // A whole path: the program that shows it may run in another folder.
  const std::string native =
      platform::Files().NativePath(platform::Files().CurrentDirectory() + "\\" + path);
  if (platform::Shell().OpenDocument(native)) return;
  platform::Sys().Sleep(kDocumentRetryMillis);
  platform::Shell().OpenDocument(native);
}

enum class InstallEnd { kNextEntry, kStepFailed };

InstallEnd InstallPackage(const OptionalContentEntry& entry) {
  const std::string host = GetSetting(Setting::kPatchHost);
  const std::string base = PackageBaseName(entry.key_file);
  const std::string zip = base + ".zip";

  std::string checksum;
  std::string error =
      HttpGetChecksumText(host, base + ".txt", zip, FileRole::kOptionalPackage, &checksum);
  if (!error.empty()) {
    WriteLog(error, "", false, kRed);
    return InstallEnd::kStepFailed;
  }
  // The checksum is the text's first line (a signed text carries its trailer
  // below it), trimmed: with its line end it would not read as a checksum,
  // and the download would not be checked at all.
  checksum = LowerAscii(ChecksumTextValue(checksum));
  uint64_t size = 0;
  if (!ExpectSignedFile(zip, FileRole::kOptionalPackage, &checksum, &size)) {
    return InstallEnd::kNextEntry;
  }
  const std::string local = "temp\\" + zip;
  if (HttpDownloadFile(host, zip, local, checksum, size) <= 0) return InstallEnd::kNextEntry;
  // A package is extracted into the game folder, where it could replace the
  // game's programs: with a publisher key it must carry the publisher's signature.
  if (!DownloadSignatureHolds(host, zip, local)) return InstallEnd::kNextEntry;

  std::string folder;
  if (!ReadRegistryText(g_install.GameRegistryKey, "Location", &folder)) {
    return InstallEnd::kStepFailed;
  }
  WriteLogId(2090, zip, false, kWhite);
  const std::string archive = WithTrailingBackslash(folder) + "temp\\" + zip;
  int code = UnzipArchive(OptionalContentUnzipVector(archive, folder));
  if (code != 0) {
    WriteLogId(2098, zip, false, kRed);
    WriteLog(std::to_string(code), "", true, kRed);
    WriteLog("Unzip optional game content return code:", std::to_string(code), true, kRed);
    // Nothing is reported as installed, and no document is opened, after a
    // failed extraction.
    return InstallEnd::kNextEntry;
  }
  const std::string key_path = KeyFileFolder(entry.key_file) + entry.key_file;
  if (IsDocumentKeyFile(entry.key_file)) {
    OpenDocument(key_path);
  } else {
    WriteLog(ReplaceAll(GetMessageText(2153), "<filename>", entry.package_name), "", false, kGreen);
  }
  return InstallEnd::kNextEntry;
}

bool IsInstalled(const OptionalContentEntry& entry) {
  const std::string path = KeyFileFolder(entry.key_file) + entry.key_file;
  // A missing file is a mismatch, also when the catalogue's MD5 is unusable.
  if (!platform::Files().Exists(path)) return false;
  std::string ignored;
  return VerifyFileChecksum(path, entry.md5, &ignored) == 1;
}

bool Declined(const OptionalContentEntry& entry) {
  std::string stored;
  return ReadRegistryText(NeverNotifyKey(), entry.key_file, &stored) &&
         EqualsNoCase(stored, entry.md5);
}

}  // namespace

std::string KeyFileFolder(std::string_view keyFile) {
  const std::string_view folder = KeyFileFolderName(keyFile);
  return folder.empty() ? std::string() : std::string(folder) + "\\";
}

bool IsDocumentKeyFile(std::string_view keyFile) { return KeyFileFolderName(keyFile) == "docs"; }

std::string NeverNotifyKey() { return g_install.UpdaterSettingsKey + "\\OptionalFiles"; }

ContentOffer BuildContentOffer(const OptionalContentEntry& entry) {
  ContentOffer offer;
  offer.title = GetBoxMessageText(2147);
  offer.message = ReplaceAll(GetBoxMessageText(2154), "<filename>", entry.package_name);
  offer.never_notify_text = GetBoxMessageText(2148);
  offer.accept_text = GetBoxMessageText(2149);
  offer.web_text = GetBoxMessageText(2150);
  offer.url = entry.url;
  offer.decline_text = GetBoxMessageText(2151);
  offer.size_line = GetBoxMessageText(2142) + entry.size_text;
  offer.time_line = GetBoxMessageText(2155) + entry.time_text;
  return offer;
}

bool OpenWebAddress(std::string_view url) {
  const std::string lower = LowerAscii(url);
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return false;
  return platform::Shell().OpenDocument(url);
}

bool CheckOptionalContent(std::string_view languageName) {
  WriteLogId(2152, "", false, kWhite);
  const std::string edition = GetEditionTag();
  std::string text = RunSignedVersionQuery(VersionQuerySelector::kOptionalContent,
                                           OptionalContentKey(edition, languageName));
  if (!text.empty()) {
    WriteLog("Received Optional Game Content Info From Patch Server", "", true, kWhite);
  } else {
    WriteLog("No Response from Patch Server. Doing an HTTP get of optional game content.", "", true,
             kWhite);
    std::string error = HttpGetSignedText(GetSetting(Setting::kPatchHost),
                                          OptionalContentFileName(edition, languageName), &text);
    if (!error.empty()) {
      WriteLog(error, "", false, kRed);
      return false;
    }
  }

  bool offered = false;
  for (const OptionalContentEntry& entry : ParseOptionalContentList(text, "[Key Files]", "file")) {
    // No catalogue line may make the updater read, download to or extract
    // outside the game folder.
    if (!IsPlainFileName(entry.key_file)) {
      WriteLog("The optional content key file is not a plain file name: ", entry.key_file, true,
               kRed);
      continue;
    }
    if (Declined(entry) || IsInstalled(entry)) continue;

    offered = true;
    ContentOffer offer = BuildContentOffer(entry);
    WriteLog(entry.package_name, "", false, kWhite);
    WriteLog(entry.url, "", false, kWhite);
    ContentOfferAnswer answer = MainWindow().OfferOptionalContent(offer);
    if (answer.never_notify == 1) {
      WriteRegistryText(NeverNotifyKey(), entry.key_file, entry.md5);
    }
    if (answer.result == 1 && InstallPackage(entry) == InstallEnd::kStepFailed) return false;
  }
  if (!offered) WriteLogId(2156, "", false, kWhite);
  return true;
}

}  // namespace vx
