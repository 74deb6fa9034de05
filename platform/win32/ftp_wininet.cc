// The FTP client on WinINet: anonymous, binary, active or passive mode. Every
// WinINet call of a session runs on the session's own thread
// (blocking_calls.h), since WinINet's FTP client may wait without limit.
//
// Unlike the POSIX client, WinINet connects a passive-mode data connection to
// the address that the server names in its reply; it offers no way to choose.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ftp_client.h"
#include "platform/win32/blocking_calls.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_errors.h"
#include "platform/win32/wininet_session.h"

namespace vx::platform {
namespace {

using win32::BlockingCalls;
using win32::CallProgress;

// Always from the server, never into WinINet's cache.
constexpr DWORD kFindFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
constexpr DWORD kOpenFlags = FTP_TRANSFER_TYPE_BINARY | kFindFlags;
constexpr DWORD_PTR kContext = 1;
constexpr int kFileNotFoundReply = 550;
// WinINet's FTP reads wait until they are full, and asking what has arrived
// is unreliable under Wine: small pieces let the stall rule see the bytes as
// they come.
constexpr size_t kReadPiece = 1024;

// handles.object is the remote file.
struct SessionState : win32::TransferState {
  FtpLookup lookup = FtpLookup::kFailed;
  uint64_t size = 0;
};

void FindCall(SessionState& s, const std::wstring& path) {
  s.lookup = FtpLookup::kFailed;
  WIN32_FIND_DATAW found{};
  HINTERNET find =
      FtpFindFirstFileW(s.handles.connection, path.c_str(), &found, kFindFlags, kContext);
  if (!find) {
    const DWORD code = GetLastError();
    // A listing without the file is "no more files" on Windows, no error at
    // all under Wine; a folder that is not there, the server's 550.
    if (code == ERROR_SUCCESS || code == ERROR_NO_MORE_FILES || code == ERROR_FILE_NOT_FOUND ||
        (code == ERROR_INTERNET_EXTENDED_ERROR &&
         win32::LastFtpReplyCode() == kFileNotFoundReply)) {
      s.lookup = FtpLookup::kNotFound;
    } else {
      s.lookup = FtpLookup::kFailed;
      s.error = win32::InternetErrorText(code);
    }
    return;
  }
  s.size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  s.lookup = FtpLookup::kFound;
  // One listing at a time per session: it must be closed before the file opens.
  InternetCloseHandle(find);
}

// A remote path that would end the FTP command line, or hide a second one.
bool ValidRemotePath(std::string_view path) {
  return !path.empty() && std::none_of(path.begin(), path.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

class WinInetFtpSession : public FtpSession {
 public:
  WinInetFtpSession(std::string_view host, bool passive, const TransferLimits& limits)
      : host_(host),
        passive_(passive),
        limits_(limits),
        calls_(limits),
        state_(std::make_shared<SessionState>()) {}
  ~WinInetFtpSession() override { win32::CloseThrough(calls_, std::move(state_)); }

  bool Connect(std::string* error) override {
    std::wstring name;
    INTERNET_PORT port = 0;
    if (connected_ || !win32::ParseHost(host_, INTERNET_DEFAULT_FTP_PORT, &name, &port, error)) {
      return false;
    }
    // No user name and no password: WinINet logs in anonymously.
    const DWORD flags = passive_ ? INTERNET_FLAG_PASSIVE : 0;
    connected_ = Call(
        [name, port, flags, limits = limits_](SessionState& s, CallProgress&) {
          win32::OpenConnection(win32::ProgramName(), name, port, INTERNET_SERVICE_FTP, flags,
                                limits, &s.handles, &s.error);
        },
        error);
    return connected_;
  }

  FtpLookup Find(std::string_view path, uint64_t* size, std::string* error) override {
    if (!connected_ || opened_) return FtpLookup::kFailed;
    if (!ValidRemotePath(path)) {
      *error = win32::InternetErrorText(ERROR_INTERNET_INVALID_URL);
      return FtpLookup::kFailed;
    }
    if (!Call([path = win32::ToUtf16(path)](SessionState& s, CallProgress&) { FindCall(s, path); },
              error)) {
      return FtpLookup::kFailed;
    }
    if (state_->lookup == FtpLookup::kFound) {
      *size = state_->size;
      announced_ = state_->size;
    }
    return state_->lookup;
  }

  bool OpenFile(std::string_view path, std::string* error) override {
    if (!connected_ || opened_) return false;
    if (!ValidRemotePath(path)) {
      *error = win32::InternetErrorText(ERROR_INTERNET_INVALID_URL);
      return false;
    }
    opened_ = Call(
        [path = win32::ToUtf16(path)](SessionState& s, CallProgress&) {
          s.handles.object =
              FtpOpenFileW(s.handles.connection, path.c_str(), GENERIC_READ, kOpenFlags, kContext);
          if (!s.handles.object) s.error = win32::LastInternetErrorText();
        },
        error);
    return opened_;
  }

  int64_t Read(void* buffer, size_t size, std::string* error) override {
    if (!opened_) {
      *error = win32::InternetErrorText(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
      return -1;
    }
    // A file that ends before the size its listing gave has broken off.
    std::optional<uint64_t> announced;
    if (announced_ > 0) announced = announced_;
    return win32::ReadBody(calls_, state_, kReadPiece, announced, &received_, buffer, size, error);
  }

 private:
  // Runs one call on the session's thread; false with *error when the call
  // failed or the limits ended the wait.
  template <class Body>
  bool Call(Body body, std::string* error) {
    std::shared_ptr<SessionState> state = state_;
    auto outcome = calls_.Run([state, body](CallProgress& progress) {
      state->error.clear();
      body(*state, progress);
    });
    if (outcome != BlockingCalls::Outcome::kDone) {
      *error = win32::LimitText(outcome);
      return false;
    }
    if (!state_->error.empty()) {
      *error = state_->error;
      return false;
    }
    return true;
  }

  const std::string host_;
  const bool passive_;
  const TransferLimits limits_;
  BlockingCalls calls_;
  std::shared_ptr<SessionState> state_;
  bool connected_ = false;
  bool opened_ = false;
  uint64_t announced_ = 0;
  uint64_t received_ = 0;
};

class WinInetFtpClient : public FtpClient {
 public:
  std::unique_ptr<FtpSession> OpenSession(std::string_view host, bool passive,
                                          const TransferLimits& limits) override {
    return std::make_unique<WinInetFtpSession>(host, passive, limits);
  }
};

WinInetFtpClient g_ftp;

}  // namespace
}  // namespace vx::platform

namespace vx::platform::win32 {

void InstallFtp() { FtpSlot().Exchange(&g_ftp); }

}  // namespace vx::platform::win32
