// The HTTP client and the URL cache.
//
// One request per HttpRequest object; the object owns its connection and
// closes it in its destructor. Requests are GETs that are never answered from
// a cache and never stored in one on the way (the client says so to every
// proxy), follow redirects, and use the system's proxy settings: on POSIX the
// proxy that the usual environment variables name, on Windows the system's
// own (WinINet's).
//
// Return conventions: bool results are true on success. Failures of sending
// and reading carry the client library's message (at most
// kMaxTransferErrorChars characters) in *error. Nothing here throws. The
// services may be used from several threads; one request by one thread at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/service.h"
#include "platform/transfer.h"

namespace vx::platform {

class HttpRequest {
 public:
  virtual ~HttpRequest() = default;
  // Adds request headers, given as "Name: value\r\n" lines; each replaces a
  // header of the same name that the client would send by itself.
  virtual bool AddHeaders(std::string_view lines) = 0;
  // Sends the request and waits for the final reply's status and headers.
  virtual bool Send(std::string* error) = 0;
  // The final reply's status code; false before a successful Send.
  virtual bool QueryStatus(uint32_t* status) = 0;
  // The reply's Content-Length; false when it has none.
  virtual bool QueryContentLength(uint64_t* length) = 0;
  // Reads body bytes. Fills the buffer completely unless the body ends first,
  // so a count below `size` is the last one; 0 at the end. -1 with *error when
  // the connection breaks, the body ends before its announced length, or the
  // transfer stalls. A cancelled transfer reports the end.
  virtual int64_t Read(void* buffer, size_t size, std::string* error) = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Prepares a GET of `path` (beginning with "/") on `host`, which may carry
  // ":port" (default 80); `agent` is the session's agent name. nullptr with
  // *error when the request cannot be made (for example a malformed host).
  virtual std::unique_ptr<HttpRequest> OpenRequest(std::string_view agent, std::string_view host,
                                                   std::string_view path,
                                                   const TransferLimits& limits,
                                                   std::string* error) = 0;
};

HttpClient& Http();
ServiceSlot<HttpClient>& HttpSlot();

// The system's cache of fetched URLs (on systems that keep one).
class UrlCacheEnumeration {
 public:
  virtual ~UrlCacheEnumeration() = default;
  // The next entry's source URL. False when there is none, or when the entry's
  // record does not fit `buffer_size` bytes; either ends the enumeration.
  virtual bool Next(size_t buffer_size, std::string* url) = 0;
};

class UrlCache {
 public:
  virtual ~UrlCache() = default;
  virtual std::unique_ptr<UrlCacheEnumeration> Enumerate() = 0;
  // Deletes the entry of one URL. Returns 0, or the system's error number.
  virtual uint32_t DeleteEntry(std::string_view url) = 0;
};

UrlCache& Cache();
ServiceSlot<UrlCache>& CacheSlot();

}  // namespace vx::platform
