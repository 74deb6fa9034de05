#include "network/file_download.h"

#include <cstdio>
#include <memory>

#include "diagnostics/log.h"
#include "network/download_writer.h"
#include "network/transfer_limits.h"
#include "platform/files.h"
#include "platform/text.h"
#include "records/checksum_text.h"
#include "records/installation_context.h"
#include "records/message_text.h"
#include "records/registry_layer.h"
#include "records/session_flags.h"
#include "records/window.h"

namespace vx {
namespace {

constexpr uint64_t kUnknownSize = 2000000;
// Bytes in one unit of the sizes shown and checked ("MB" of the size text).
constexpr double kSizeUnit = 1024000.0;

uint64_t ExpectedSize(uint64_t announced) { return announced ? announced : kUnknownSize; }

double SizeInUnits(uint64_t announced) {
  return static_cast<double>(ExpectedSize(announced)) / kSizeUnit;
}

// A size in units of kSizeUnit for display: "%.1f" and message 2075 from 1.0
// on, else "%.0f" of the value times 1000 and message 2129.
std::string SizeText(double size) {
  char number[64];
  if (size >= 1.0) {
    std::snprintf(number, sizeof number, "%.1f", size);
    return number + GetMessageText(2075);
  }
  std::snprintf(number, sizeof number, "%.0f", size * 1000.0);
  return number + GetMessageText(2129);
}

bool IsAbsolute(std::string_view path) {
  return !path.empty() && (path.front() == '/' || path.front() == '\\');
}

// Resets the attributes of the local file inside the install folder that the
// registry names ("Location"), so that a read-only copy does not block the
// write. An absolute local path is reset where it is.
void ResetLocalFileAttributes(std::string_view local) {
  if (IsAbsolute(local)) {
    platform::Files().SetAttributesNormal(local);
    return;
  }
  std::string location;
  if (ReadRegistryText(g_install.GameRegistryKey, "Location", &location)) {
    platform::Files().SetAttributesNormal(location + "\\" + std::string(local));
  }
}

// A new whole-number percentage on the file bar and in the title
// ("VXUpdate - 42% downloaded").
void ShowDownloadPercent(int percent) {
  UpdaterWindow& window = MainWindow();
  window.SetCurrentPercent(percent);
  window.SetTitle("VXUpdate - " + std::to_string(percent) + "% " + GetMessageText(2130));
}

bool WantsChecksum(std::string_view expected_md5) {
  platform::Md5Digest ignored;
  return ParseChecksumText(expected_md5, &ignored);
}

// Whether the bytes written match the expected MD5: true with an empty
// *detail when no well-formed checksum is expected, otherwise *detail is the
// computed checksum.
bool DownloadMatches(const DownloadWriter& writer, std::string_view expected_md5,
                     std::string* detail) {
  platform::Md5Digest expected;
  if (!ParseChecksumText(expected_md5, &expected)) {
    detail->clear();
    return true;
  }
  *detail = ChecksumText(writer.digest(), true);
  return writer.digest() == expected;
}

// Everything from reaching the remote file to checking the local one. True
// when the file is verified; *error is set only for a failure of result 0.
bool Transfer(const DownloadLines& lines, DownloadSource& source, std::string_view local_path,
              std::string_view expected_md5, uint64_t size_limit, std::string* error) {
  uint64_t announced = 0;
  if (!source.Reach(&announced, error)) return false;

  ResetLocalFileAttributes(local_path);
  platform::FileErrorCause cause = platform::FileErrorCause::kNone;
  auto file = platform::Files().Open(local_path, platform::OpenMode::kWriteTruncate, &cause);
  if (!file) {
    WriteLogId(2066, "", false, kRed);
    ReportFileError(cause);
    return false;
  }
  DownloadWriter writer(std::move(file), WantsChecksum(expected_md5));
  source.LocalFileOpen(announced);

  const double expected = static_cast<double>(ExpectedSize(announced));
  uint64_t total = 0;
  int last_percent = 0;
  bool read_failed = false;
  bool write_failed = false;
  char block[kTransferBlock];
  while (!g_session.AbortRequested) {
    const int64_t n = source.Read(block, sizeof block, error);
    if (n < 0) {
      read_failed = true;
      break;
    }
    if (!writer.Write(block, static_cast<size_t>(n))) {
      write_failed = true;
      break;
    }
    total += static_cast<uint64_t>(n);
    if (size_limit && total > size_limit) {
      // More than the file can hold: a server that sends without end.
      *error =
          "The server sent more than the " + std::to_string(size_limit) + " bytes of the file.";
      read_failed = true;
      break;
    }
    const int percent = static_cast<int>(static_cast<double>(total) * 100.0 / expected);
    if (percent != last_percent) {
      ShowDownloadPercent(percent);
      last_percent = percent;
    }
    if (n < static_cast<int64_t>(sizeof block)) break;
  }
  if (!writer.Close()) write_failed = true;

  if (read_failed && !AbortedMeanwhile(error)) {
    // The body broke off or stalled before its end: the file arrived, but not
    // whole. Like a file that fails its check, that is result -1, which the
    // site selection repeats once from the same site.
    WriteLog(*error, "", false, kRed);
    error->clear();
    return false;
  }
  if (write_failed) {
    // A block that did not reach the disk leaves a file that is not the
    // download; it must not count as one.
    WriteLogId(2066, "", false, kRed);
    return false;
  }
  if (g_session.AbortRequested) {
    WriteLogId(2011, "", false, kRed);
    return false;
  }
  WriteLogId(2009, "", false, kWhite);
  if (expected_md5.empty() && lines.checksum_skipped) {
    WriteLog(lines.checksum_skipped, "", true, kWhite);
    return true;
  }
  std::string checksum;
  // Computed while the file was written: the bytes that reached it.
  if (DownloadMatches(writer, expected_md5, &checksum)) {
    WriteLogId(2101, checksum, true, kWhite);
    return true;
  }
  WriteLogId(2100, checksum, true, kRed);
  return false;
}

}  // namespace

int RunDownload(const DownloadLines& lines, std::string_view host, DownloadSource& source,
                std::string_view local_path, std::string_view expected_md5, uint64_t size_limit) {
  if (g_session.AbortRequested) {
    if (lines.abort_on_entry) WriteLog(lines.abort_on_entry, "", true, kWhite);
    return 0;
  }
  WriteLogId(2006, host, false, kWhite);
  WriteLog(lines.attempt, "", true, kWhite);

  std::string error;
  const bool verified = Transfer(lines, source, local_path, expected_md5, size_limit, &error);

  source.Close();
  platform::Files().SetAttributesNormal(local_path);
  if (!error.empty()) {
    WriteLog(error, "", false, kRed);
    platform::Files().DeleteFile(local_path);
    return 0;
  }
  if (g_session.AbortRequested) {
    if (lines.aborted) WriteLog(lines.aborted, "", true, kWhite);
    platform::Files().DeleteFile(local_path);
    return 0;
  }
  if (!verified) {
    WriteLogId(2064, "", false, kRed);
    platform::Files().DeleteFile(local_path);
    return -1;
  }
  return 1;
}

void CheckDiskSpace(uint64_t announced_size) {
  uint64_t free_bytes = 0;
  if (!platform::Files().FreeDiskSpace(&free_bytes)) return;
  const double required = SizeInUnits(announced_size) * 4.0;
  const uint64_t free_units = free_bytes / 1048576;
  if (static_cast<double>(free_units) >= required) return;
  WriteLog(ReplaceAll(GetBaseMessageText(2065), "<000>", SizeText(required)), "", false, kRed);
  g_session.AbortRequested = true;
}

void AnnounceDownload(std::string_view remote, uint64_t announced_size) {
  WriteLog("Found patch file: ", remote, true, kWhite);
  WriteLogId(2012, std::string(remote) + " " + SizeText(SizeInUnits(announced_size)), false,
             kWhite);
}

}  // namespace vx
