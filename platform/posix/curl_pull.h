// A libcurl easy handle driven so that its caller pulls the data: the updater
// reads fixed-size blocks from a transfer, while libcurl pushes whatever
// chunks the network delivers. The handle runs inside a multi handle of its
// own; a read drives it until enough data is buffered.
//
// Memory stays bounded: when kMaxBuffered bytes are waiting, the transfer is
// paused until the reader has taken them.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/stall_watch.h"
#include "platform/transfer.h"

namespace vx::platform::posix {

class CurlPull {
 public:
  CurlPull();
  ~CurlPull();
  CurlPull(const CurlPull&) = delete;
  CurlPull& operator=(const CurlPull&) = delete;

  // Null when libcurl could not make a handle.
  CURL* easy() const { return easy_; }

  // Sets the options every transfer of ours shares: the slow-retrieval rule,
  // the error buffer, no signals, and the callbacks of this object.
  void ApplyLimits(const TransferLimits& limits);
  // Uses the proxy that the usual environment variables name for `scheme`
  // ("http" or "ftp"), read through the system service rather than by libcurl.
  void UseEnvironmentProxy(std::string_view scheme);

  // Starts a transfer with the options set on easy() and drives it until its
  // reply headers are complete (HTTP), its first data arrived, or it ended.
  // False with *error when it failed.
  bool Start(std::string* error);
  // Drives a started transfer to its end (for transfers without a body).
  // False with *error when it failed.
  bool Finish(std::string* error);
  // Reads with the conventions of HttpRequest::Read.
  int64_t Read(void* buffer, size_t size, std::string* error);

  // The outcome of the last transfer that ended; CURLE_OK while one runs.
  CURLcode result() const { return result_; }

  // The text of a failure: libcurl's detailed message, else its short one.
  std::string ErrorText(CURLcode code) const;

  static constexpr size_t kMaxBuffered = 512 * 1024;

 private:
  static size_t OnWrite(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  // One round of work: lets libcurl move data, then, with `wait`, waits up to
  // 100 ms for the network. False when the multi handle itself failed.
  bool Pump(bool wait);
  // Drives the transfer until `ready` holds or it ends; false on failure.
  template <class Ready>
  bool DriveUntil(Ready ready, std::string* error);
  bool Cancelled() const { return cancel_ && cancel_->load(); }
  // True, with the transfer ended as failed, when the slow-retrieval rule
  // (platform/stall_watch.h) ends the exchange.
  bool Stalled();
  size_t Buffered() const { return buffer_.size() - taken_; }
  void Detach();

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  bool attached_ = false;      // easy_ is in multi_
  bool done_ = false;          // the transfer ended
  bool paused_ = false;        // OnWrite asked libcurl to hold its data
  bool headers_done_ = false;  // the final reply's headers are complete
  bool saw_location_ = false;  // the current header block names a redirect target
  CURLcode result_ = CURLE_OK;
  const std::atomic<bool>* cancel_ = nullptr;
  StallWatch watch_{TransferLimits{}};
  std::string buffer_;  // received, not yet read: buffer_[taken_..]
  size_t taken_ = 0;
  size_t want_ = 0;  // the size of the read in progress
  char error_buffer_[CURL_ERROR_SIZE] = {};
};

// Cuts a text to the length an error text may have.
std::string LimitErrorText(std::string_view text);

// Starts libcurl once per process.
void EnsureCurlStarted();

}  // namespace vx::platform::posix
