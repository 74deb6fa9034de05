// Text between the engine's UTF-8 and the UTF-16 of the Windows API (Windows only).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vxpatch::win32 {

// `text` in `code_page` as UTF-16; false when it is not valid there.
inline bool Widen(std::string_view text, UINT code_page, std::wstring* out) {
  out->clear();
  if (text.empty()) return true;
  // Only UTF-8 can refuse bytes; the single- and double-byte code pages map every byte.
  const DWORD flags = code_page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(code_page, flags, text.data(), size, nullptr, 0);
  if (length <= 0) return false;
  out->resize(static_cast<size_t>(length));
  return MultiByteToWideChar(code_page, flags, text.data(), size, out->data(), length) == length;
}

// UTF-16 as UTF-8; false for a lone surrogate, which no UTF-8 name can stand for.
inline bool ToUtf8(std::wstring_view text, std::string* out) {
  out->clear();
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr,
                                         0, nullptr, nullptr);
  if (length <= 0) return false;
  out->resize(static_cast<size_t>(length));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, out->data(), length,
                             nullptr, nullptr) == length;
}

}  // namespace vxpatch::win32
