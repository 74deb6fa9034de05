// The HTTP client on libcurl, and the URL cache, which this platform does not
// have: libcurl keeps no copies of what it fetched.
#include <curl/curl.h>

#include "platform/http_client.h"
#include "platform/posix/curl_pull.h"
#include "platform/posix/services_posix.h"

namespace vx::platform {
namespace {

using posix::CurlPull;

// Neither answered from a cache nor stored in one, also by proxies on the way.
constexpr const char* kNoCacheHeaders[] = {"Cache-Control: no-cache, no-store", "Pragma: no-cache"};
// A long, because curl_easy_setopt is variadic and reads a long for this option; an int would be
// passed with the wrong type. An eleventh redirect ends the transfer with an error.
constexpr long kMaxRedirects = 10;

// One GET request. The constructor sets the fixed options, AddHeaders may extend the header list,
// Send starts the transfer, and after that the status and length can be queried and the body read.
// sent_ holds the queries back until Send has succeeded.
class CurlHttpRequest : public HttpRequest {
 public:
  // Takes ownership of `url`, which is freed with this object.
  CurlHttpRequest(CURLU* url, std::string agent, const TransferLimits& limits)
      : url_(url), agent_(std::move(agent)) {
    for (const char* header : kNoCacheHeaders) {
      headers_.reset(curl_slist_append(headers_.release(), header));
    }
    CURL* easy = pull_.easy();
    // A constructor cannot return an error, so Send checks the handle again and reports the
    // failure there.
    if (!easy) return;
    pull_.ApplyLimits(limits);
    pull_.UseEnvironmentProxy("http");
    curl_easy_setopt(easy, CURLOPT_CURLU, url_.get());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agent_.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A reply may redirect to https, but not to another scheme that libcurl knows, such as file or
    // ftp.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }
  // Takes lines separated by CR LF, with or without a final one: "A: 1\r\n\r\nB: 2" adds two
  // headers and skips the blank line. On false, the lines before the bad one stay in the list.
  bool AddHeaders(std::string_view lines) override {
    while (!lines.empty()) {
      size_t end = lines.find("\r\n");
      std::string_view line = lines.substr(0, end);
      // find() gives npos for the last line, and then nothing remains; otherwise the two bytes of
      // the separator are skipped.
      lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
      if (line.empty()) continue;
      if (line.find(':') == std::string_view::npos) return false;
      // On failure curl_slist_append returns null and leaves the old list as it was, so headers_
      // must keep it until the call has succeeded.
      curl_slist* longer = curl_slist_append(headers_.get(), std::string(line).c_str());
      if (!longer) return false;
      // The longer list contains the old nodes, so the old pointer is let go without freeing; a
      // plain reset would free nodes still in use.
      headers_.release();
      headers_.reset(longer);
    }
    return true;
  }

  bool Send(std::string* error) override {
    if (!pull_.easy()) {
      *error = posix::LimitErrorText(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
      return false;
    }
    // Set here and not in the constructor, so that headers from AddHeaders are included. libcurl
    // does not copy the list, so headers_ must outlive the transfer.
    curl_easy_setopt(pull_.easy(), CURLOPT_HTTPHEADER, headers_.get());
    // Start returns once the reply's headers are complete, so the status can be checked before the
    // body is read.
    sent_ = pull_.Start(error);
    return sent_;
  }

  bool QueryStatus(uint32_t* status) override {
    long code = 0;
    // libcurl gives code 0 when no reply code was received, which counts here as no status.
    if (!sent_ || curl_easy_getinfo(pull_.easy(), CURLINFO_RESPONSE_CODE, &code) != CURLE_OK ||
        code <= 0) {
      return false;
    }
    *status = static_cast<uint32_t>(code);
    return true;
  }

  // libcurl gives -1 when the length is unknown, as with a chunked reply, and the result is then
  // false. A length of 0 is a valid answer.
  bool QueryContentLength(uint64_t* length) override {
    curl_off_t value = -1;
    if (!sent_ ||
        curl_easy_getinfo(pull_.easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &value) != CURLE_OK ||
        value < 0) {
      return false;
    }
    *length = static_cast<uint64_t>(value);
    return true;
  }

  int64_t Read(void* buffer, size_t size, std::string* error) override {
    return pull_.Read(buffer, size, error);
  }

 private:
  struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
  };
  struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };
  // Declared before pull_, so that the handle that points at them goes first.
  std::unique_ptr<CURLU, UrlFree> url_;
  std::string agent_;
  std::unique_ptr<curl_slist, ListFree> headers_;
  bool sent_ = false;
  CurlPull pull_;
};

class CurlHttpClient : public HttpClient {
 public:
  std::unique_ptr<HttpRequest> OpenRequest(std::string_view agent, std::string_view host,
                                           std::string_view path, const TransferLimits& limits,
                                           std::string* error) override {
    posix::EnsureCurlStarted();
    std::string name;
    uint16_t port = 0;
    if (!SplitHostPort(host, &name, &port)) {
      *error = posix::LimitErrorText(curl_url_strerror(CURLUE_BAD_PORT_NUMBER));
      return nullptr;
    }
    // The parts are set one by one, so that no text in the host or the path
    // can turn into another part of the address (a user name, another port).
    CURLU* url = curl_url();
    if (!url) {
      *error = posix::LimitErrorText(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
      return nullptr;
    }
    CURLUcode code = curl_url_set(url, CURLUPART_SCHEME, "http", 0);
    if (code == CURLUE_OK) code = curl_url_set(url, CURLUPART_HOST, name.c_str(), 0);
    if (code == CURLUE_OK && port != 0) {
      code = curl_url_set(url, CURLUPART_PORT, std::to_string(port).c_str(), 0);
    }
    if (code == CURLUE_OK) {
      std::string encoded = EncodeUrlPath(path, PathKind::kHttp);
      code = curl_url_set(url, CURLUPART_PATH, encoded.c_str(), 0);
    }
    if (code != CURLUE_OK) {
      *error = posix::LimitErrorText(curl_url_strerror(code));
      curl_url_cleanup(url);
      return nullptr;
    }
    return std::make_unique<CurlHttpRequest>(url, std::string(agent), limits);
  }
};

class NoUrlCacheEnumeration : public UrlCacheEnumeration {
 public:
  // Ends the enumeration at the first call, so callers see an empty cache.
  bool Next(size_t, std::string*) override { return false; }
};

class NoUrlCache : public UrlCache {
 public:
  std::unique_ptr<UrlCacheEnumeration> Enumerate() override {
    return std::make_unique<NoUrlCacheEnumeration>();
  }
  // With nothing stored, each deletion reports that the entry was not found.
  uint32_t DeleteEntry(std::string_view) override { return 2; /* ERROR_FILE_NOT_FOUND */ }
};

CurlHttpClient g_http;
NoUrlCache g_cache;

}  // namespace

}  // namespace vx::platform

namespace vx::platform::posix {

void InstallHttp() { HttpSlot().Exchange(&g_http); }
void InstallCache() { CacheSlot().Exchange(&g_cache); }

}  // namespace vx::platform::posix
