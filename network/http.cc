#include "network/http.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "diagnostics/log.h"
#include "network/file_download.h"
#include "network/host_port.h"
#include "network/server_contact.h"
#include "network/transfer_limits.h"
#include "platform/http_client.h"
#include "records/message_text.h"
#include "records/session_flags.h"
#include "records/settings.h"
#include "records/window.h"

namespace vx {
namespace {

constexpr uint64_t kTextExpectedDefault = 2000;
constexpr size_t kCacheEntryBuffer = 4096;

// Neither can happen with a client that always takes headers and always has a
// status after a successful send; should one, the fetch fails instead of
// handing back no text as if it had succeeded.
constexpr char kHeadersFailedError[] = "The request headers could not be added.";
constexpr char kNoStatusError[] = "The reply carries no status.";

std::string NotFoundText(std::string_view what) {
  return GetMessageText(2018) + ": " + std::string(what);
}

constexpr DownloadLines kHttpDownloadLines = {
    .attempt = "HTTP download attempt",
    .abort_on_entry = "HttpDownloadFile user abort detected.",
    .aborted = "HttpDownloadFile detected an abort status.",
    .checksum_skipped = nullptr,
};

// The GET request of a download.
class HttpSource : public DownloadSource {
 public:
  HttpSource(ServerAddress address, std::string_view remote, uint64_t known_size)
      : address_(std::move(address)),
        remote_(remote),
        path_(address_.folder + remote_),
        known_size_(known_size) {}
  const std::string& host() const { return address_.host; }

  bool Reach(uint64_t* size, std::string* error) override {
    NoteServerTried();
    request_ = platform::Http().OpenRequest(kHttpAgent, address_.host, path_,
                                            CurrentTransferLimits(known_size_), error);
    // Headers that cannot be added leave no error: the file is not verified.
    if (!request_ || !request_->AddHeaders(kHttpExtraHeaders)) return false;
    if (!request_->Send(error)) {
      AbortedMeanwhile(error);
      return false;
    }
    NoteServerAnswered();
    if (!request_->QueryContentLength(size)) *size = 0;
    WriteLogId(2056, remote_, false, kWhite);
    uint32_t status = 0;
    if (!request_->QueryStatus(&status)) return false;
    if (status == 404) {
      *error = NotFoundText(remote_);
      return false;
    }
    if (status != 200) {
      *error = std::to_string(status);
      return false;
    }
    // Too little space sets the abort flag, and no local file is made.
    CheckDiskSpace(*size);
    return !g_session.AbortRequested;
  }
  void LocalFileOpen(uint64_t size) override { AnnounceDownload(remote_, size); }
  int64_t Read(void* buffer, size_t size, std::string* error) override {
    return request_->Read(buffer, size, error);
  }
  void Close() override { request_.reset(); }

 private:
  const ServerAddress address_;
  const std::string remote_;
  const std::string path_;
  const uint64_t known_size_;
  std::unique_ptr<platform::HttpRequest> request_;
};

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
  // Ends the folder in a slash so that a file name can be appended directly: "/patch" becomes
  // "/patch/", no folder becomes "/", and "/patch/" stays as it is.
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
  NoteServerTried();
  auto request =
      platform::Http().OpenRequest(kHttpAgent, address.host, path, CurrentTransferLimits(), &error);
  if (!request) return error;
  if (!request->AddHeaders(kHttpExtraHeaders)) return kHeadersFailedError;
  if (!request->Send(&error)) return AbortedMeanwhile(&error) ? GetMessageText(2011) : error;
  NoteServerAnswered();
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
                     std::string_view expected_md5, uint64_t known_size) {
  HttpSource source(SplitServerAddress(server), remote, known_size);
  return RunDownload(kHttpDownloadLines, source.host(), source, local_path, expected_md5,
                     known_size);
}

void PurgeUpdaterCache() {
  WriteLog("Deleting previously cached updater info", "", true, kWhite);
  const std::string setting = GetSetting(Setting::kPatchHost);
  const std::string_view host = HostWithoutPort(setting);
  auto entries = platform::Cache().Enumerate();
  std::string url;
  while (entries && entries->Next(kCacheEntryBuffer, &url)) {
    // An empty host is found in every URL, so without the first test a blank setting would delete
    // the whole enumerated cache.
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
