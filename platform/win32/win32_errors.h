// Win32, WinINet and Windows Sockets error codes turned into what the
// platform interfaces report: the causes of failed opens, the loader's texts,
// the message texts of failed transfers, and the numbers of failed socket
// calls.
#pragma once

#include "platform/win32/windows_api.h"

#include <string>
#include <string_view>

#include "platform/files.h"

namespace vx::platform::win32 {

// The file-exception cause that matches the error of a failed open.
FileErrorCause CauseFromError(DWORD code);
// The system's message for an error led by its number ("error 193: ..."),
// for logs that must tell one failure from another.
std::string ErrorText(DWORD code);

// The system's message for a Win32 or WinINet error code (WinINet's own table
// for its codes), on one line and cut as transfer.h says. For
// ERROR_INTERNET_EXTENDED_ERROR it is the server's reply to the failed call,
// which only the thread that made the call can read.
std::string InternetErrorText(DWORD code);
// The same for the failure of the last call on this thread.
std::string LastInternetErrorText();
// The code of the server's reply to the last failed FTP command of this
// thread ("550 ..." gives 550); 0 when there is none.
int LastFtpReplyCode();

// A text cut to kMaxTransferErrorChars bytes, at a character boundary.
std::string LimitErrorText(std::string_view text);

// The Windows Sockets number of the last failed socket call on this thread,
// as net.h reports it.
int LastSocketError();

}  // namespace vx::platform::win32
