#include "platform/win32/win32_error.h"

#include "platform/win32/windows_api.h"

#include "platform/win32/wide.h"

namespace vx::platform::win32 {

FileErrorCause CauseFromError(uint32_t error) {
  switch (error) {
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

std::string ErrorText(uint32_t error) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message = length > 0 && buffer ? std::wstring(buffer, length) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  std::string text = "error " + std::to_string(error);
  if (!message.empty()) text += ": " + Utf8(message);
  return text;
}

}  // namespace vx::platform::win32
