// Texts between the services' UTF-8 and the wide-character Windows API.
#pragma once

#include <string>
#include <string_view>

namespace vx::platform::win32 {

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring ToUtf16(std::string_view text);
// UTF-8 to UTF-16, refusing a text that is not UTF-8: one that would not
// survive the way back is not stored or looked up as something else.
bool ToUtf16Exact(std::string_view text, std::wstring* wide);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string ToUtf8(std::wstring_view text);

}  // namespace vx::platform::win32
