#include "network/ftp.h"

#include <algorithm>
#include <memory>

#include "diagnostics/log.h"
#include "network/file_download.h"
#include "network/http.h"
#include "network/server_contact.h"
#include "network/transfer_limits.h"
#include "platform/ftp_client.h"
#include "records/message_text.h"
#include "records/session_flags.h"

namespace vx {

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

namespace {

constexpr DownloadLines kFtpDownloadLines = {
    .attempt = "FTP download attempt",
    .abort_on_entry = nullptr,
    .aborted = nullptr,
    .checksum_skipped = "Skipping checksum.",
};

// An anonymous FTP session that fetches one file in binary.
class FtpSource : public DownloadSource {
 public:
  FtpSource(std::string_view server, std::string_view remote, bool passive, uint64_t known_size)
      : server_(server),
        address_(SplitFtpServerAddress(server)),
        remote_(remote),
        path_(FtpRemotePath(address_, remote)),
        passive_(passive),
        known_size_(known_size) {}
  const std::string& host() const { return address_.host; }

  bool Reach(uint64_t* size, std::string* error) override {
    NoteServerTried();
    session_ =
        platform::Ftp().OpenSession(address_.host, passive_, CurrentTransferLimits(known_size_));
    if (!session_ || !session_->Connect(error)) {
      if (!AbortedMeanwhile(error) && error->empty()) {
        *error = GetMessageText(2084) + ": " + server_;
      }
      return false;
    }
    NoteServerAnswered();
    WriteLog("Established connection to FTP Server: ", address_.host, true, kWhite);
    WriteLogId(2056, remote_, true, kWhite);
    const platform::FtpLookup lookup = session_->Find(path_, size, error);
    if (lookup == platform::FtpLookup::kFailed) {
      AbortedMeanwhile(error);
      return false;
    }
    if (lookup == platform::FtpLookup::kNotFound) {
      *error = GetMessageText(2018) + ": " + remote_;
      return false;
    }
    AnnounceDownload(remote_, *size);
    // Too little space sets the abort flag; the local file is still made, and
    // the transfer then ends at once.
    CheckDiskSpace(*size);
    if (g_session.AbortRequested) return true;
    if (!session_->OpenFile(path_, error)) {
      AbortedMeanwhile(error);
      return false;
    }
    return true;
  }
  int64_t Read(void* buffer, size_t size, std::string* error) override {
    return session_->Read(buffer, size, error);
  }
  void Close() override { session_.reset(); }

 private:
  const std::string server_;
  const FtpServerAddress address_;
  const std::string remote_;
  const std::string path_;
  const bool passive_;
  const uint64_t known_size_;
  std::unique_ptr<platform::FtpSession> session_;
};

}  // namespace

int FtpDownloadFile(std::string_view server, std::string_view remote, std::string_view local_path,
                    std::string_view expected_md5, bool passive, uint64_t known_size) {
  FtpSource source(server, remote, passive, known_size);
  return RunDownload(kFtpDownloadLines, source.host(), source, local_path, expected_md5,
                     known_size);
}

int DownloadFromServer(std::string_view server, std::string_view remote,
                       std::string_view local_path, std::string_view expected_md5,
                       uint64_t known_size) {
  if (server.find("http://") != std::string_view::npos ||
      server.find("ftp://") == std::string_view::npos) {
    return HttpDownloadFile(server, remote, local_path, expected_md5, known_size);
  }
  int result = FtpDownloadFile(server, remote, local_path, expected_md5, false, known_size);
  WriteLog("FtpDownloadFile finished", "", true, kWhite);
  if (result == 0 && !g_session.AbortRequested) {
    WriteLog("Reattempting FTP download using passive FTP mode", "", true, kWhite);
    result = FtpDownloadFile(server, remote, local_path, expected_md5, true, known_size);
  }
  return result;
}

}  // namespace vx
