// Texts between the services' UTF-8 and the wide-character Windows API.
#pragma once

#include <string>
#include <string_view>

namespace vx::platform::win32 {

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring ToUtf16(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string ToUtf8(std::wstring_view text);

}  // namespace vx::platform::win32
