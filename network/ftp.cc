#include "network/ftp.h"

#include <algorithm>

#include "diagnostics/language.h"
#include "diagnostics/log.h"
#include "network/http.h"
#include "network/transfer_steps.h"
#include "platform/files.h"
#include "platform/ftp_client.h"
#include "records/session_flags.h"

namespace vx {
namespace {

constexpr uint64_t kFileExpectedDefault = 2000000;

}  // namespace

FtpServerAddress SplitFtpServerAddress(std::string_view server) {
  std::string_view rest = server;
  if (rest.find("ftp://") != std::string_view::npos)
    rest.remove_prefix(std::min<size_t>(6, rest.size()));
  FtpServerAddress address;
  size_t slash = rest.find('/');
  if (slash != std::string_view::npos) address.folder = std::string(rest.substr(slash));
  address.host = std::string(rest.substr(0, rest.find_first_of("/\\")));
  return address;
}

std::string FtpRemotePath(const FtpServerAddress& address, std::string_view name) {
  return address.folder + "/" + std::string(name);
}

int FtpDownloadFile(std::string_view server, std::string_view remote, std::string_view local_path,
                    std::string_view expected_md5, bool passive) {
  if (g_session.AbortRequested) return 0;
  const FtpServerAddress address = SplitFtpServerAddress(server);
  const std::string path = FtpRemotePath(address, remote);
  const std::string remote_name(remote);
  WriteLogId(2006, address.host, false, kWhite);
  WriteLog("FTP download attempt", "", true, kWhite);

  std::string error;
  bool verified = false;
  auto session = platform::Ftp().OpenSession(address.host, passive, CurrentTransferLimits());
  do {
    if (!session || !session->Connect(&error)) {
      if (AbortedMeanwhile(&error)) break;
      if (error.empty()) error = GetMessageText(2084) + ": " + std::string(server);
      break;
    }
    WriteLog("Established connection to FTP Server: ", address.host, true, kWhite);
    WriteLogId(2056, remote_name, true, kWhite);
    uint64_t size = 0;
    platform::FtpLookup lookup = session->Find(path, &size, &error);
    if (lookup == platform::FtpLookup::kFailed) {
      AbortedMeanwhile(&error);
      break;
    }
    if (lookup == platform::FtpLookup::kNotFound) {
      error = GetMessageText(2018) + ": " + remote_name;
      break;
    }
    WriteLog("Found patch file: ", remote_name, true, kWhite);
    if (size == 0) size = kFileExpectedDefault;
    const double units = static_cast<double>(size) / kSizeUnit;
    WriteLogId(2012, remote_name + " " + SizeText(units), false, kWhite);
    // Too little space sets the abort flag; the steps below still create the
    // local file, and the transfer loop then ends at once.
    CheckDiskSpace(units);

    if (!g_session.AbortRequested && !session->OpenFile(path, &error)) {
      AbortedMeanwhile(&error);
      break;
    }
    ResetLocalFileAttributes(local_path);
    platform::FileErrorCause cause = platform::FileErrorCause::kNone;
    auto file = platform::Files().Open(local_path, platform::OpenMode::kWriteTruncate, &cause);
    if (!file) {
      WriteLogId(2066, "", false, kRed);
      ReportFileError(cause);
      break;
    }
    DownloadWriter writer(std::move(file), WantsChecksum(expected_md5));
    uint64_t total = 0;
    int last_percent = 0;
    int64_t last_count = static_cast<int64_t>(kTransferBlock);
    bool write_failed = false;
    char block[kTransferBlock];
    while (last_count == static_cast<int64_t>(kTransferBlock) && !g_session.AbortRequested) {
      last_count = session->Read(block, sizeof block, &error);
      if (last_count < 0) break;
      if (!writer.Write(block, static_cast<size_t>(last_count))) {
        write_failed = true;
        break;
      }
      total += static_cast<uint64_t>(last_count);
      int percent =
          static_cast<int>(static_cast<double>(total) * 100.0 / static_cast<double>(size));
      if (percent != last_percent) {
        ShowDownloadPercent(percent);
        last_percent = percent;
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
    if (expected_md5.empty()) {
      WriteLog("Skipping checksum.", "", true, kWhite);
      verified = true;
    } else {
      std::string checksum;
      // Computed while the file was written: the bytes that reached it.
      if (DownloadMatches(writer, expected_md5, &checksum)) {
        WriteLogId(2101, checksum, true, kWhite);
        verified = true;
      } else {
        WriteLogId(2100, checksum, true, kRed);
      }
    }
  } while (false);

  session.reset();
  platform::Files().SetAttributesNormal(local_path);
  if (!error.empty()) {
    WriteLog(error, "", false, kRed);
    platform::Files().DeleteFile(local_path);
    return 0;
  }
  if (g_session.AbortRequested) {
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

int DownloadFromServer(std::string_view server, std::string_view remote,
                       std::string_view local_path, std::string_view expected_md5) {
  if (server.find("http://") != std::string_view::npos) {
    return HttpDownloadFile(server, remote, local_path, expected_md5);
  }
  if (server.find("ftp://") == std::string_view::npos) {
    return HttpDownloadFile(server, remote, local_path, expected_md5);
  }
  int result = FtpDownloadFile(server, remote, local_path, expected_md5, false);
  WriteLog("FtpDownloadFile finished", "", true, kWhite);
  if (result == 0 && !g_session.AbortRequested) {
    WriteLog("Reattempting FTP download using passive FTP mode", "", true, kWhite);
    result = FtpDownloadFile(server, remote, local_path, expected_md5, true);
  }
  return result;
}

}  // namespace vx
