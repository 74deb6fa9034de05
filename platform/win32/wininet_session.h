// What the HTTP and FTP clients on WinINet share: the handles of one
// transfer, the session they open, and the texts of failures that the
// transfer's limits decide.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <string>
#include <string_view>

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
  ~InternetHandles();  // closes what is open, innermost first

  HINTERNET session = nullptr;     // InternetOpen
  HINTERNET connection = nullptr;  // InternetConnect
  HINTERNET object = nullptr;      // the request, or the remote file
};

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

// WinINet's message for a body that ended before its announced length.
std::string ShortBodyText();

// The name this program goes by: its file name without the extension.
std::wstring ProgramName();

}  // namespace vx::platform::win32
