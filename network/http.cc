#include "network/http.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "diagnostics/language.h"
#include "diagnostics/log.h"
#include "network/host_port.h"
#include "network/transfer_steps.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "records/session_flags.h"
#include "records/settings.h"
#include "records/window.h"

namespace vx {
namespace {

constexpr uint64_t kTextExpectedDefault = 2000;
constexpr uint64_t kFileExpectedDefault = 2000000;
constexpr size_t kCacheEntryBuffer = 4096;

// Neither can happen with a client that always takes headers and always has a
// status after a successful send; should one, the fetch fails instead of
// handing back no text as if it had succeeded.
constexpr char kHeadersFailedError[] = "The request headers could not be added.";
constexpr char kNoStatusError[] = "The reply carries no status.";

std::string NotFoundText(std::string_view what) {
  return GetMessageText(2018) + ": " + std::string(what);
}

}  // namespace

ServerAddress SplitServerAddress(std::string_view server) {
  std::string_view rest = server;
  if (rest.find("http://") != std::string_view::npos)
    rest.remove_prefix(std::min<size_t>(7, rest.size()));
  ServerAddress address;
  size_t slash = rest.find('/');
  if (!rest.empty() && slash != std::string_view::npos) {
    address.host = std::string(rest.substr(0, slash));
    address.folder = std::string(rest.substr(slash));
  } else {
    address.host = std::string(rest);
  }
  if (!(address.folder.size() > 1 && address.folder.back() == '/')) address.folder += '/';
  return address;
}

std::string HttpGetFileContents(std::string_view server, std::string_view name,
                                std::string* contents) {
  if (g_session.AbortRequested) {
    WriteLog("HttpGetFileContents user abort detected.", "", true, kWhite);
    return GetMessageText(2011);
  }
  ServerAddress address = SplitServerAddress(server);
  const std::string path = address.folder + std::string(name);
  WriteLogId(2006, address.host, false, kWhite);
  WriteLog("Reading file: ", path, true, kWhite);

  std::string error;
  auto request =
      platform::Http().OpenRequest(kHttpAgent, address.host, path, CurrentTransferLimits(), &error);
  if (!request) return error;
  if (!request->AddHeaders(kHttpExtraHeaders)) return kHeadersFailedError;
  if (!request->Send(&error)) return AbortedMeanwhile(&error) ? GetMessageText(2011) : error;
  uint64_t expected = 0;
  if (!request->QueryContentLength(&expected) || expected == 0) expected = kTextExpectedDefault;
  uint32_t status = 0;
  if (!request->QueryStatus(&status)) return kNoStatusError;
  if (status == 404) return NotFoundText(path);
  if (status != 200) return std::to_string(status);

  WriteLogId(2012, std::string(name), false, kWhite);
  const size_t original_size = contents->size();
  uint64_t total = 0;
  uint64_t last_percent = 0;
  char block[kTransferBlock];
  while (!g_session.AbortRequested) {
    int64_t n = request->Read(block, sizeof block, &error);
    if (n < 0) {
      contents->resize(original_size);
      return error;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > kMaxTextFetchBytes) {
      contents->resize(original_size);
      return kTextTooLargeError;
    }
    const void* zero = std::memchr(block, '\0', static_cast<size_t>(n));
    size_t keep =
        zero ? static_cast<size_t>(static_cast<const char*>(zero) - block) : static_cast<size_t>(n);
    contents->append(block, keep);
    uint64_t percent = total * 100 / expected;
    if (percent != last_percent) {
      MainWindow().SetCurrentPercent(static_cast<int32_t>(percent));
      last_percent = percent;
    }
  }
  contents->push_back('\n');
  return "";
}

int HttpDownloadFile(std::string_view server, std::string_view remote, std::string_view local_path,
                     std::string_view expected_md5) {
  if (g_session.AbortRequested) {
    WriteLog("HttpDownloadFile user abort detected.", "", true, kWhite);
    return 0;
  }
  ServerAddress address = SplitServerAddress(server);
  const std::string path = address.folder + std::string(remote);
  const std::string remote_name(remote);
  WriteLogId(2006, address.host, false, kWhite);
  WriteLog("HTTP download attempt", "", true, kWhite);

  std::string error;
  bool verified = false;
  auto request =
      platform::Http().OpenRequest(kHttpAgent, address.host, path, CurrentTransferLimits(), &error);
  // One pass through the steps; each failure leaves it with its error text (or
  // none) for the common ending below.
  do {
    if (!request) break;
    if (!request->AddHeaders(kHttpExtraHeaders)) break;
    if (!request->Send(&error)) {
      AbortedMeanwhile(&error);
      break;
    }
    uint64_t expected = 0;
    if (!request->QueryContentLength(&expected) || expected == 0) expected = kFileExpectedDefault;
    WriteLogId(2056, remote_name, false, kWhite);
    uint32_t status = 0;
    if (!request->QueryStatus(&status)) break;
    if (status == 404) {
      error = NotFoundText(remote_name);
      break;
    }
    if (status != 200) {
      error = std::to_string(status);
      break;
    }

    const double size = static_cast<double>(expected) / kSizeUnit;
    CheckDiskSpace(size);
    if (g_session.AbortRequested) break;

    ResetLocalFileAttributes(local_path);
    platform::FileErrorCause cause = platform::FileErrorCause::kNone;
    auto file = platform::Files().Open(local_path, platform::OpenMode::kWriteTruncate, &cause);
    if (!file) {
      WriteLogId(2066, "", false, kRed);
      ReportFileError(cause);
      break;
    }
    DownloadWriter writer(std::move(file), WantsChecksum(expected_md5));
    WriteLog("Found patch file: ", remote_name, true, kWhite);
    WriteLogId(2012, remote_name + " " + SizeText(size), false, kWhite);

    uint64_t total = 0;
    int last_percent = 0;
    bool write_failed = false;
    char block[kTransferBlock];
    while (!g_session.AbortRequested) {
      int64_t n = request->Read(block, sizeof block, &error);
      if (n <= 0) break;
      total += static_cast<uint64_t>(n);
      int percent =
          static_cast<int>(static_cast<double>(total) * 100.0 / static_cast<double>(expected));
      if (percent != last_percent) {
        ShowDownloadPercent(percent);
        last_percent = percent;
      }
      if (!writer.Write(block, static_cast<size_t>(n))) {
        write_failed = true;
        break;
      }
    }
    if (!writer.Close()) write_failed = true;
    if (!error.empty()) break;
    if (write_failed) {
      // A block that did not reach the disk leaves a file that is not the
      // download; it must not count as one.
      WriteLogId(2066, "", false, kRed);
      break;
    }
    if (g_session.AbortRequested) {
      WriteLogId(2011, "", false, kRed);
      break;
    }
    WriteLogId(2009, "", false, kWhite);
    std::string checksum;
    // Computed while the file was written: the bytes that reached it.
    if (DownloadMatches(writer, expected_md5, &checksum)) {
      WriteLogId(2101, checksum, true, kWhite);
      verified = true;
    } else {
      WriteLogId(2100, checksum, true, kRed);
    }
  } while (false);

  request.reset();
  platform::Files().SetAttributesNormal(local_path);
  if (!error.empty()) {
    WriteLog(error, "", false, kRed);
    platform::Files().DeleteFile(local_path);
    return 0;
  }
  if (g_session.AbortRequested) {
    WriteLog("HttpDownloadFile detected an abort status.", "", true, kWhite);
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

void PurgeUpdaterCache() {
  WriteLog("Deleting previously cached updater info", "", true, kWhite);
  const std::string setting = GetSetting(Setting::kPatchHost);
  const std::string_view host = HostWithoutPort(setting);
  auto entries = platform::Cache().Enumerate();
  std::string url;
  while (entries && entries->Next(kCacheEntryBuffer, &url)) {
    if (host.empty() || url.find(host) == std::string::npos) continue;
    WriteLog("Deleting Cache Entry: ", url, true, kWhite);
    uint32_t failure = platform::Cache().DeleteEntry(url);
    if (failure == 0) {
      WriteLog("Cache Entry Deleted", "", true, kWhite);
    } else {
      WriteLog("Delete Cache Entry Failed: ", std::to_string(failure), true, kRed);
    }
  }
}

}  // namespace vx
