// What the HTTP and FTP clients on WinINet share: the handles of one
// transfer, the session they open, and the texts of failures that the
// transfer's limits decide.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/transfer.h"
#include "platform/win32/blocking_calls.h"

namespace vx::platform::win32 {

// The handles of one transfer. Owned by the transfer's shared state, so that
// a call given up (blocking_calls.h) keeps them until it returns; only the
// thread of the calls uses them.
struct InternetHandles {
  InternetHandles() = default;
  InternetHandles(const InternetHandles&) = delete;
  InternetHandles& operator=(const InternetHandles&) = delete;
  ~InternetHandles() { Close(); }
  // Closes what is open, innermost first. Closing may wait for the server
  // (an FTP file waits for the reply to its transfer), so the clients close
  // through their calls.
  void Close();

  HINTERNET session = nullptr;     // InternetOpen
  HINTERNET connection = nullptr;  // InternetConnect
  HINTERNET object = nullptr;      // the request, or the remote file
};

// What the calls of one transfer own and report back; each client adds its
// own. The caller reads it only after a call is done (blocking_calls.h).
struct TransferState {
  InternetHandles handles;
  std::string error;        // of the last call; empty when it succeeded
  bool ended = false;       // the body is complete, or broke off
  std::vector<char> block;  // the bytes of the last read
};

// Reads body bytes through `calls`, `piece` bytes a WinINet read at most, or
// kReadWhatArrived for whatever has arrived (InternetQueryDataAvailable), each
// arrival counted for the stall rule; with the conventions of
// HttpRequest::Read: the buffer filled unless the body ends, a cancel reports
// the end, a stall fails with WinINet's time-out, and a body that ends before
// its `announced` length fails as broken off (WinINet reports such a body as
// complete). *received counts the bytes handed out.
inline constexpr size_t kReadWhatArrived = 0;
int64_t ReadBody(BlockingCalls& calls, const std::shared_ptr<TransferState>& state, size_t piece,
                 std::optional<uint64_t> announced, uint64_t* received, void* buffer, size_t size,
                 std::string* error);

// Closes the handles of a transfer through its calls, within its limits; when
// the limits end the wait, the close goes on by itself.
void CloseThrough(BlockingCalls& calls, std::shared_ptr<TransferState> state);

// Opens the session and the connection of one transfer into `handles`: the
// system's proxy settings (INTERNET_OPEN_TYPE_PRECONFIG), WinINet's own
// time-outs a little beyond the stall limit (the stall rule decides first;
// they end a call that was given up), context 1. False with *error set to
// WinINet's message.
bool OpenConnection(std::wstring_view agent, const std::wstring& host, INTERNET_PORT port,
                    DWORD service, DWORD flags, const TransferLimits& limits,
                    InternetHandles* handles, std::string* error);

// Sets WinINet's own time-outs of a handle as OpenConnection does.
void SetInternetTimeouts(HINTERNET handle, const TransferLimits& limits);

// Splits and checks a host that may carry ":port": a name or address without
// blanks, control characters or the characters that would make it more than
// a host ("/", "\", "@", "?", "#"). Without a port, `default_port`. False with
// *error set to WinINet's message for an invalid address.
bool ParseHost(std::string_view host, INTERNET_PORT default_port, std::wstring* name,
               INTERNET_PORT* port, std::string* error);

// The text of a wait that the limits ended: a stall is WinINet's time-out, a
// cancel its cancellation; nothing for kDone.
std::string LimitText(BlockingCalls::Outcome outcome);

// The name this program goes by: its file name without the extension.
std::wstring ProgramName();

}  // namespace vx::platform::win32
