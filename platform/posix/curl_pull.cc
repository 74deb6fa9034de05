#include "platform/posix/curl_pull.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/posix/xdg.h"

namespace vx::platform::posix {
namespace {

constexpr long kReceiveBufferSize = 128 * 1024;
constexpr char kCancelledText[] = "The transfer was cancelled.";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

std::string LimitErrorText(std::string_view text) {
  return std::string(text.substr(0, kMaxTransferErrorChars));
}

void EnsureCurlStarted() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlPull::CurlPull() {
  EnsureCurlStarted();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
}

CurlPull::~CurlPull() {
  Detach();
  if (easy_) curl_easy_cleanup(easy_);
  if (multi_) curl_multi_cleanup(multi_);
}

void CurlPull::ApplyLimits(const TransferLimits& limits) {
  if (!easy_) return;
  long stall = limits.stall_seconds > 0 ? static_cast<long>(limits.stall_seconds) : 60;
  watch_ = StallWatch(limits);
  cancel_ = limits.cancel;
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlPull::OnWrite);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlPull::OnHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  // The slow-retrieval rule (platform/stall_watch.h) covers every wait:
  // connecting, the server's replies, an active-mode data connection and the
  // body. libcurl's own speed rule averages over a few seconds of wall time,
  // the reader's pauses included; it stays behind ours as a backstop, at
  // twice the window, so that it never ends a transfer in other words.
  curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, 2 * stall);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, stall);
  curl_easy_setopt(easy_, CURLOPT_SERVER_RESPONSE_TIMEOUT, stall);
  curl_easy_setopt(easy_, CURLOPT_ACCEPTTIMEOUT_MS, stall * 1000);
}

void CurlPull::UseEnvironmentProxy(std::string_view scheme) {
  if (!easy_) return;
  // libcurl's own rules: <scheme>_proxy (for http only in lower case, since a
  // CGI environment sets HTTP_PROXY from a request header), then all_proxy;
  // no_proxy lists the hosts that are reached directly.
  std::string lower = std::string(scheme) + "_proxy";
  std::string upper = lower;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  std::string proxy = Env(lower);
  if (proxy.empty() && scheme != "http") proxy = Env(upper);
  if (proxy.empty()) proxy = Env("all_proxy");
  if (proxy.empty()) proxy = Env("ALL_PROXY");
  std::string direct = Env("no_proxy");
  if (direct.empty()) direct = Env("NO_PROXY");
  // An empty proxy text also stops libcurl from reading the environment
  // itself. libcurl copies both texts.
  curl_easy_setopt(easy_, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(easy_, CURLOPT_NOPROXY, direct.empty() ? nullptr : direct.c_str());
}

size_t CurlPull::OnWrite(char* data, size_t size, size_t count, void* self) {
  auto* pull = static_cast<CurlPull*>(self);
  size_t bytes = size * count;
  if (pull->Buffered() >= std::max(kMaxBuffered, pull->want_)) {
    pull->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (pull->taken_ > 0 && pull->taken_ >= pull->buffer_.size() / 2) {
    pull->buffer_.erase(0, pull->taken_);
    pull->taken_ = 0;
  }
  pull->buffer_.append(data, bytes);
  pull->watch_.Arrived(bytes, std::chrono::steady_clock::now());
  return bytes;
}

size_t CurlPull::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* pull = static_cast<CurlPull*>(self);
  std::string_view line(data, size * count);
  pull->watch_.Arrived(line.size(), std::chrono::steady_clock::now());
  if (StartsWithNoCase(line, "HTTP/")) {
    pull->saw_location_ = false;
  } else if (StartsWithNoCase(line, "Location:")) {
    pull->saw_location_ = true;
  } else if (line == "\r\n" || line == "\n") {
    // The end of one reply's header block. It is the final reply unless it is
    // informational or a redirect that libcurl is about to follow.
    long code = 0;
    curl_easy_getinfo(pull->easy_, CURLINFO_RESPONSE_CODE, &code);
    bool redirect = code >= 300 && code < 400 && pull->saw_location_;
    if (code >= 200 && !redirect) pull->headers_done_ = true;
  }
  return size * count;
}

void CurlPull::Detach() {
  if (attached_) {
    curl_multi_remove_handle(multi_, easy_);
    attached_ = false;
  }
}

bool CurlPull::Pump(bool wait) {
  if (paused_ && Buffered() < std::max(kMaxBuffered, want_)) {
    paused_ = false;
    // May hand over the held data at once, through OnWrite.
    curl_easy_pause(easy_, CURLPAUSE_CONT);
  }
  if (wait) curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
  int running = 0;
  CURLMcode code = curl_multi_perform(multi_, &running);
  if (code != CURLM_OK) {
    std::snprintf(error_buffer_, sizeof error_buffer_, "%s", curl_multi_strerror(code));
    done_ = true;
    result_ = CURLE_RECV_ERROR;
    return false;
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
      done_ = true;
      result_ = message->data.result;
    }
  }
  return true;
}

bool CurlPull::Stalled() {
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length > 0) {
    watch_.Announce(static_cast<uint64_t>(length));
  }
  if (!watch_.Stalled(std::chrono::steady_clock::now())) return false;
  std::snprintf(error_buffer_, sizeof error_buffer_, "%s", watch_.Reason().c_str());
  done_ = true;
  result_ = CURLE_OPERATION_TIMEDOUT;
  return true;
}

template <class Ready>
bool CurlPull::DriveUntil(Ready ready, std::string* error) {
  // Only the time spent waiting counts: a reader busy with what it took is
  // no stall of the network.
  watch_.BeginWait(std::chrono::steady_clock::now());
  bool first = true;
  for (;;) {
    if (done_) {
      if (result_ == CURLE_OK) return true;
      *error = ErrorText(result_);
      return false;
    }
    if (ready()) return true;
    if (Cancelled()) {
      *error = kCancelledText;
      return false;
    }
    // The first round only collects what has arrived; later ones wait for more.
    if (!Pump(!first)) {
      *error = ErrorText(result_);
      return false;
    }
    if (!done_ && !ready() && Stalled()) {
      *error = ErrorText(result_);
      return false;
    }
    first = false;
  }
}

bool CurlPull::Start(std::string* error) {
  if (!easy_ || !multi_) {
    *error = LimitErrorText(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    return false;
  }
  Detach();
  buffer_.clear();
  taken_ = 0;
  done_ = paused_ = headers_done_ = saw_location_ = false;
  result_ = CURLE_OK;
  want_ = 0;
  watch_.Restart();
  error_buffer_[0] = '\0';
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    *error = LimitErrorText(curl_easy_strerror(CURLE_FAILED_INIT));
    return false;
  }
  attached_ = true;
  auto started = [this] { return headers_done_ || Buffered() > 0; };
  if (DriveUntil(started, error)) return true;
  // A reply that arrived and then broke off (a short body on loopback ends
  // before this returns) is a failure of the body, which Read reports.
  if (started() && !Cancelled()) {
    error->clear();
    return true;
  }
  return false;
}

bool CurlPull::Finish(std::string* error) {
  if (!attached_) return done_ && result_ == CURLE_OK;
  return DriveUntil([] { return false; }, error);
}

int64_t CurlPull::Read(void* buffer, size_t size, std::string* error) {
  if (!attached_) {
    *error = LimitErrorText(curl_easy_strerror(CURLE_FAILED_INIT));
    return -1;
  }
  want_ = size;
  std::string failure;
  if (!DriveUntil([&] { return Buffered() >= size; }, &failure)) {
    // A cancelled read reports the end of the data; every other failure
    // wins over data still buffered, so that a short body is never taken for
    // a complete one.
    if (!(Cancelled() && !done_)) {
      *error = failure;
      return -1;
    }
  }
  size_t n = std::min(size, Buffered());
  std::memcpy(buffer, buffer_.data() + taken_, n);
  taken_ += n;
  return static_cast<int64_t>(n);
}

std::string CurlPull::ErrorText(CURLcode code) const {
  if (error_buffer_[0] != '\0') {
    std::string_view text(error_buffer_);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return LimitErrorText(text);
  }
  return LimitErrorText(curl_easy_strerror(code));
}

}  // namespace vx::platform::posix
