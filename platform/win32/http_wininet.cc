// The HTTP client on WinINet. Every WinINet call of a request runs on the
// request's own thread (blocking_calls.h); the request object keeps only
// what the calls report back.
#include <windows.h>
#include <wininet.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/http_client.h"
#include "platform/win32/blocking_calls.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_errors.h"
#include "platform/win32/wininet_session.h"

namespace vx::platform {
namespace {

using win32::BlockingCalls;
using win32::CallProgress;

// Always from the server, never into WinINet's cache; no dialog from a worker.
constexpr DWORD kRequestFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI;
// Neither answered from a cache nor stored in one, also by proxies on the way.
constexpr const wchar_t* kNoCacheHeaders[] = {L"Cache-Control: no-cache, no-store",
                                              L"Pragma: no-cache"};
constexpr DWORD_PTR kContext = 1;

// What the calls of one request own and report.
struct RequestState : win32::TransferState {
  std::vector<std::wstring> headers;
  DWORD status = 0;
  bool has_length = false;
  uint64_t length = 0;
};

bool QueryText(HINTERNET request, DWORD what, std::wstring* text) {
  wchar_t buffer[64];
  DWORD size = sizeof buffer;
  if (!HttpQueryInfoW(request, what, buffer, &size, nullptr)) return false;
  text->assign(buffer, size / sizeof(wchar_t));
  return true;
}

// Content-Length as a 64-bit number (WinINet's own numbers have 32 bits).
bool QueryLength(HINTERNET request, uint64_t* length) {
  std::wstring text;
  if (!QueryText(request, HTTP_QUERY_CONTENT_LENGTH, &text) || text.empty() || text.size() > 19) {
    return false;
  }
  uint64_t value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + static_cast<uint64_t>(c - L'0');
  }
  *length = value;
  return true;
}

void SendCall(const std::shared_ptr<RequestState>& state, const std::wstring& agent,
              const std::wstring& host, INTERNET_PORT port, const std::wstring& path,
              const TransferLimits& limits) {
  RequestState& s = *state;
  if (!win32::OpenConnection(agent, host, port, INTERNET_SERVICE_HTTP, 0, limits, &s.handles,
                             &s.error)) {
    return;
  }
  s.handles.object = HttpOpenRequestW(s.handles.connection, L"GET", path.c_str(), nullptr, nullptr,
                                      nullptr, kRequestFlags, kContext);
  if (!s.handles.object) {
    s.error = win32::LastInternetErrorText();
    return;
  }
  win32::SetInternetTimeouts(s.handles.object, limits);
  for (const std::wstring& line : s.headers) {
    if (!HttpAddRequestHeadersW(s.handles.object, line.c_str(), static_cast<DWORD>(line.size()),
                                HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE)) {
      s.error = win32::LastInternetErrorText();
      return;
    }
  }
  if (!HttpSendRequestW(s.handles.object, nullptr, 0, nullptr, 0)) {
    s.error = win32::LastInternetErrorText();
    return;
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  if (HttpQueryInfoW(s.handles.object, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                     &size, nullptr)) {
    s.status = status;
  }
  s.has_length = QueryLength(s.handles.object, &s.length);
}

class WinInetHttpRequest : public HttpRequest {
 public:
  WinInetHttpRequest(std::wstring agent, std::wstring host, INTERNET_PORT port, std::wstring path,
                     const TransferLimits& limits)
      : agent_(std::move(agent)),
        host_(std::move(host)),
        port_(port),
        path_(std::move(path)),
        limits_(limits),
        calls_(limits),
        state_(std::make_shared<RequestState>()) {
    for (const wchar_t* header : kNoCacheHeaders) state_->headers.emplace_back(header);
  }
  ~WinInetHttpRequest() override { win32::CloseThrough(calls_, std::move(state_)); }

  bool AddHeaders(std::string_view lines) override {
    if (sent_) return false;
    while (!lines.empty()) {
      size_t end = lines.find("\r\n");
      std::string_view line = lines.substr(0, end);
      lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
      if (line.empty()) continue;
      // One header a line: no line end of its own may hide a second one.
      if (line.find(':') == std::string_view::npos || line.find_first_of("\r\n") != line.npos) {
        return false;
      }
      state_->headers.push_back(win32::ToUtf16(line));
    }
    return true;
  }

  bool Send(std::string* error) override {
    if (sent_) return false;
    std::shared_ptr<RequestState> state = state_;
    auto outcome = calls_.Run(
        [state, agent = agent_, host = host_, port = port_, path = path_,
         limits = limits_](CallProgress&) { SendCall(state, agent, host, port, path, limits); });
    if (outcome != BlockingCalls::Outcome::kDone) {
      *error = win32::LimitText(outcome);
      return false;
    }
    if (!state_->error.empty()) {
      *error = state_->error;
      return false;
    }
    sent_ = true;
    return true;
  }

  bool QueryStatus(uint32_t* status) override {
    if (!sent_ || state_->status == 0) return false;
    *status = state_->status;
    return true;
  }

  bool QueryContentLength(uint64_t* length) override {
    if (!sent_ || !state_->has_length) return false;
    *length = state_->length;
    return true;
  }

  int64_t Read(void* buffer, size_t size, std::string* error) override {
    if (!sent_) {
      *error = win32::InternetErrorText(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
      return -1;
    }
    std::optional<uint64_t> announced;
    if (state_->has_length) announced = state_->length;
    return win32::ReadBody(calls_, state_, win32::kReadWhatArrived, announced, &received_, buffer,
                           size, error);
  }

 private:
  const std::wstring agent_, host_;
  const INTERNET_PORT port_;
  const std::wstring path_;
  const TransferLimits limits_;
  BlockingCalls calls_;
  std::shared_ptr<RequestState> state_;
  bool sent_ = false;
  uint64_t received_ = 0;
};

class WinInetHttpClient : public HttpClient {
 public:
  std::unique_ptr<HttpRequest> OpenRequest(std::string_view agent, std::string_view host,
                                           std::string_view path, const TransferLimits& limits,
                                           std::string* error) override {
    std::wstring name;
    INTERNET_PORT port = 0;
    if (!win32::ParseHost(host, INTERNET_DEFAULT_HTTP_PORT, &name, &port, error)) return nullptr;
    // The path goes out encoded, so that nothing in it can end the request
    // line or start another header.
    std::wstring encoded = win32::ToUtf16(EncodeUrlPath(path, PathKind::kHttp));
    return std::make_unique<WinInetHttpRequest>(win32::ToUtf16(agent), std::move(name), port,
                                                std::move(encoded), limits);
  }
};

WinInetHttpClient g_http;

}  // namespace
}  // namespace vx::platform

namespace vx::platform::win32 {

void InstallHttp() { HttpSlot().Exchange(&g_http); }

}  // namespace vx::platform::win32
