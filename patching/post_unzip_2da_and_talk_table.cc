// The archives that a patch step extracts beside the game patch: the 2DA
// source files and the talk table of a server installation.
#include <string>

#include "diagnostics/log.h"
#include "metadata/published_files.h"
#include "metadata/signed_texts.h"
#include "network/http.h"
#include "network/signed_files.h"
#include "patching/extraction.h"
#include "patching/post_unzip.h"
#include "patching/retry.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/text.h"
#include "records/settings.h"

namespace vx {
namespace {

constexpr uint32_t kFirstSeriesWaits[] = {500, 500, 500};  // four attempts
constexpr uint32_t kSecondSeriesWaits[] = {500, 500};      // three attempts
constexpr uint32_t kBetweenSeriesWait = 500;

void ReportUnzipFailure(std::string_view archiveName, int code, std::string_view label) {
  WriteLogId(2098, archiveName, false, kRed);
  WriteLog(std::to_string(code), "", true, kRed);
  WriteLog(label, std::to_string(code), true, kRed);
}

}  // namespace

void Update2DASource(std::string_view gameFolder, std::string_view archiveName) {
  const std::string archive = std::string(gameFolder) + "temp\\" + std::string(archiveName);
  WriteLogId(2090, archiveName, false, kWhite);
  int code = UnzipArchive({"unzip.exe", "-o", "-j", archive, "-d", "source"});
  if (code != 0) ReportUnzipFailure(archiveName, code, "Unzip 2dasource return code: ");

  // The archive itself is kept beside the extracted sources. A second series of
  // copies from "temp" follows only when the first one failed; an archive of
  // that name in the game folder is not used in its place.
  const std::string kept = std::string(gameFolder) + "source\\" + std::string(archiveName);
  platform::Files().SetAttributesNormal(kept);
  auto copy = [&] { return platform::Files().CopyFile(archive, kept, false); };
  bool copied = RetryWithWaits(kFirstSeriesWaits, copy);
  if (!copied) {
    platform::Sys().Sleep(kBetweenSeriesWait);
    copied = RetryWithWaits(kSecondSeriesWaits, copy);
  }
  if (!copied) {
    WriteLogId(2092, ShownPath(archive), false, kRed);
    return;
  }
  platform::Files().DeleteFile(archive);
}

void UpdateTalkTable(std::string_view languageName, std::string_view gameFolder,
                     bool fromLocalPatchFile) {
  const std::string archiveName = TalkTableArchiveName(languageName);
  const std::string checksumName = TalkTableChecksumName(languageName);
  const std::string archive = std::string(gameFolder) + archiveName;

  if (!fromLocalPatchFile) {
    const std::string server = GetSetting(Setting::kPatchHost);
    std::string checksum;
    std::string error =
        HttpGetChecksumText(server, checksumName, archiveName, FileRole::kTalkTable, &checksum);
    if (!error.empty()) {
      WriteLog(error, "", false, kRed);
      return;
    }
    // The fetched text ends with a line end; the digits alone are the checksum.
    checksum = ChecksumTextValue(checksum);
    uint64_t size = 0;
    if (!ExpectSignedFile(archiveName, FileRole::kTalkTable, &checksum, &size)) return;
    if (HttpDownloadFile(server, archiveName, archive, checksum, size) <= 0) return;
    // The talk table is extracted into the game folder: with a publisher key
    // it must carry the publisher's signature like every other download.
    if (!DownloadSignatureHolds("http://" + server, archiveName, archive)) return;
  }

  WriteLogId(2090, archiveName, false, kWhite);
  int code = UnzipArchive({"unzip.exe", "-o", "-j", archive, "-d", std::string(gameFolder)});
  if (code != 0) ReportUnzipFailure(archiveName, code, "Unzip talk table return code: ");
}

}  // namespace vx
