/*
 * Converts between UTF-8 and UTF-16 by asking the system for the length, then filling a string of
 * exactly that size; malformed input is replaced in two of the converters and refused in the
 * third.
 */
#include "platform/win32/utf16.h"

#include <windows.h>

#include <climits>

namespace vx::platform::win32 {

std::wstring ToUtf16(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return std::wstring();
  const int length = static_cast<int>(text.size());
  // With an explicit length no terminator is counted: the bytes C3 A9 give 1.
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
  return wide;
}

bool ToUtf16Exact(std::string_view text, std::wstring* wide) {
  wide->clear();
  // The system call fails on a zero length, so empty text must succeed here.
  if (text.empty()) return true;
  if (text.size() > INT_MAX) return false;
  const int size = static_cast<int>(text.size());
  int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (needed <= 0) return false;
  wide->resize(static_cast<size_t>(needed));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide->data(),
                             needed) == needed;
}

std::string ToUtf8(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return std::string();
  const int length = static_cast<int>(text.size());
  // An unpaired surrogate becomes U+FFFD (EF BF BD), so such text does not convert back to itself.
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string narrow(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

}  // namespace vx::platform::win32
