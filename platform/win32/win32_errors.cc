#include "platform/win32/win32_errors.h"

#include <wininet.h>
#include <winsock2.h>

#include <cstdio>
#include <cwchar>

#include "platform/transfer.h"
#include "platform/win32/utf16.h"

namespace vx::platform::win32 {
namespace {

bool IsInternetCode(DWORD code) {
  return code >= INTERNET_ERROR_BASE && code <= INTERNET_ERROR_LAST;
}

// Line ends and runs of blanks inside a message become one blank.
std::string OneLine(std::string_view text) {
  std::string line;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    line.push_back(c);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::wstring LastResponse() {
  DWORD reply_error = 0;
  DWORD length = 0;
  InternetGetLastResponseInfoW(&reply_error, nullptr, &length);
  if (length == 0) return std::wstring();
  // Room for the terminator, which some implementations count and some not.
  std::wstring reply(length + 1, L'\0');
  DWORD size = length + 1;
  if (!InternetGetLastResponseInfoW(&reply_error, reply.data(), &size)) return std::wstring();
  reply.resize(wcsnlen(reply.c_str(), reply.size()));
  return reply;
}

}  // namespace

std::string LimitErrorText(std::string_view text) {
  if (text.size() <= kMaxTransferErrorChars) return std::string(text);
  size_t end = kMaxTransferErrorChars;
  // Not inside a UTF-8 sequence: back up over its continuation bytes.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

std::string InternetErrorText(DWORD code) {
  if (code == ERROR_INTERNET_EXTENDED_ERROR) {
    std::string reply = OneLine(ToUtf8(LastResponse()));
    if (!reply.empty()) return LimitErrorText(reply);
  }
  wchar_t* message = nullptr;
  DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE module = nullptr;
  if (IsInternetCode(code)) {
    module = GetModuleHandleW(L"wininet.dll");
    if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  }
  DWORD length =
      FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (length > 0 && message) text = OneLine(ToUtf8(std::wstring_view(message, length)));
  if (message) LocalFree(message);
  if (text.empty()) {
    char fallback[32];
    std::snprintf(fallback, sizeof fallback, "Error %lu", static_cast<unsigned long>(code));
    text = fallback;
  }
  return LimitErrorText(text);
}

FileErrorCause CauseFromError(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      return FileErrorCause::kNone;
    case ERROR_FILE_NOT_FOUND:
      return FileErrorCause::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return FileErrorCause::kBadPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return FileErrorCause::kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
      return FileErrorCause::kAccessDenied;
    case ERROR_INVALID_HANDLE:
      return FileErrorCause::kInvalidFile;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
      return FileErrorCause::kBadSeek;
    case ERROR_SHARING_VIOLATION:
      return FileErrorCause::kSharingViolation;
    case ERROR_LOCK_VIOLATION:
      return FileErrorCause::kLockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileErrorCause::kDiskFull;
    case ERROR_HANDLE_EOF:
      return FileErrorCause::kEndOfFile;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
      return FileErrorCause::kHardIo;
    default:
      return FileErrorCause::kGeneric;
  }
}

std::string ErrorText(DWORD code) {
  return "error " + std::to_string(code) + ": " + InternetErrorText(code);
}

std::string LastInternetErrorText() { return InternetErrorText(GetLastError()); }

int LastFtpReplyCode() {
  // Every line of a reply, the first included, begins with its code.
  std::wstring reply = LastResponse();
  int code = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (i >= reply.size() || reply[i] < L'0' || reply[i] > L'9') return 0;
    code = code * 10 + (reply[i] - L'0');
  }
  return code;
}

int LastSocketError() { return WSAGetLastError(); }

}  // namespace vx::platform::win32
