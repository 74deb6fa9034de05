// The FTP client on libcurl. A session is one easy handle that performs up
// to three exchanges on one control connection: the login, the size of the
// remote file, and its transfer.
#include <curl/curl.h>

#include "platform/ftp_client.h"
#include "platform/posix/curl_pull.h"
#include "platform/posix/services_posix.h"

namespace vx::platform {
namespace {

using posix::CurlPull;

class CurlFtpSession : public FtpSession {
 public:
  CurlFtpSession(std::string_view host, bool passive, const TransferLimits& limits)
      : host_(host), passive_(passive), limits_(limits) {}
  ~CurlFtpSession() override {
    // The handle goes before the address it points at.
    pull_.reset();
    if (url_) curl_url_cleanup(url_);
  }

  bool Connect(std::string* error) override {
    std::string name;
    uint16_t port = 0;
    if (!SplitHostPort(host_, &name, &port)) {
      *error = posix::LimitErrorText(curl_url_strerror(CURLUE_BAD_PORT_NUMBER));
      return false;
    }
    posix::EnsureCurlStarted();
    pull_ = std::make_unique<CurlPull>();
    url_ = curl_url();
    CURL* easy = pull_->easy();
    if (!easy || !url_) {
      *error = posix::LimitErrorText(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
      return false;
    }
    CURLUcode code = curl_url_set(url_, CURLUPART_SCHEME, "ftp", 0);
    if (code == CURLUE_OK) code = curl_url_set(url_, CURLUPART_HOST, name.c_str(), 0);
    if (code == CURLUE_OK && port != 0) {
      code = curl_url_set(url_, CURLUPART_PORT, std::to_string(port).c_str(), 0);
    }
    if (code == CURLUE_OK) code = curl_url_set(url_, CURLUPART_PATH, "/", 0);
    if (code != CURLUE_OK) {
      *error = posix::LimitErrorText(curl_url_strerror(code));
      return false;
    }
    pull_->ApplyLimits(limits_);
    pull_->UseEnvironmentProxy("ftp");
    curl_easy_setopt(easy, CURLOPT_CURLU, url_);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L);
    // Paths go to the server whole (SIZE and RETR of the full path), without
    // walking the folders.
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    // Active mode: the server connects back to the control connection's own
    // address. Passive mode: to the control connection's host, never to the
    // address that the server names in its reply.
    curl_easy_setopt(easy, CURLOPT_FTPPORT, passive_ ? nullptr : "-");
    curl_easy_setopt(easy, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    connected_ = pull_->Start(error) && pull_->Finish(error);
    return connected_;
  }

  FtpLookup Find(std::string_view path, uint64_t* size, std::string* error) override {
    if (!connected_ || !SetPath(path, error)) return FtpLookup::kFailed;
    curl_easy_setopt(pull_->easy(), CURLOPT_NOBODY, 1L);
    std::string failure;
    if (!pull_->Start(&failure) || !pull_->Finish(&failure)) {
      if (pull_->result() == CURLE_REMOTE_FILE_NOT_FOUND) return FtpLookup::kNotFound;
      *error = failure;
      return FtpLookup::kFailed;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(pull_->easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    *size = length > 0 ? static_cast<uint64_t>(length) : 0;
    return FtpLookup::kFound;
  }

  bool OpenFile(std::string_view path, std::string* error) override {
    if (!connected_ || !SetPath(path, error)) return false;
    curl_easy_setopt(pull_->easy(), CURLOPT_NOBODY, 0L);
    opened_ = pull_->Start(error);
    return opened_;
  }

  int64_t Read(void* buffer, size_t size, std::string* error) override {
    if (!opened_) {
      *error = posix::LimitErrorText(curl_easy_strerror(CURLE_FAILED_INIT));
      return -1;
    }
    return pull_->Read(buffer, size, error);
  }

 private:
  // An absolute remote path becomes "/%2F..." in the address, which libcurl
  // sends as "/...", from the server's root.
  bool SetPath(std::string_view path, std::string* error) {
    std::string url_path = "/";
    if (!path.empty() && path.front() == '/') {
      url_path += "%2F";
      path.remove_prefix(1);
    }
    url_path += EncodeUrlPath(path, PathKind::kFtp);
    CURLUcode code = curl_url_set(url_, CURLUPART_PATH, url_path.c_str(), 0);
    if (code != CURLUE_OK) {
      *error = posix::LimitErrorText(curl_url_strerror(code));
      return false;
    }
    // The handle copies the address when a transfer starts.
    curl_easy_setopt(pull_->easy(), CURLOPT_CURLU, url_);
    return true;
  }

  std::string host_;
  bool passive_;
  TransferLimits limits_;
  CURLU* url_ = nullptr;
  std::unique_ptr<CurlPull> pull_;
  bool connected_ = false;
  bool opened_ = false;
};

class CurlFtpClient : public FtpClient {
 public:
  std::unique_ptr<FtpSession> OpenSession(std::string_view host, bool passive,
                                          const TransferLimits& limits) override {
    return std::make_unique<CurlFtpSession>(host, passive, limits);
  }
};

CurlFtpClient g_ftp;

}  // namespace

}  // namespace vx::platform

namespace vx::platform::posix {

void InstallFtp() { FtpSlot().Exchange(&g_ftp); }

}  // namespace vx::platform::posix
