// UTF-8 texts of the platform interfaces and the UTF-16 of the Windows API,
// and game-notation paths turned into the paths the API takes. Every Win32
// service converts through these, so a name means the same everywhere.
#pragma once

#include <string>
#include <string_view>

namespace vx::platform::win32 {

// UTF-8 to UTF-16. False for a text that is not valid UTF-8: it would not
// survive the way back, so callers fail rather than store something else.
bool ToWide(std::string_view text, std::wstring* wide);
// The same where a failure needs no telling apart: invalid UTF-8 gives "".
std::wstring Wide(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(std::wstring_view wide);

// A game-notation path for the Windows API: both separators become '\\' and
// repeated separators collapse, except the two that begin a UNC path. The
// empty path, and one that is not valid UTF-8, give "".
std::wstring WidePath(std::string_view path);
// The absolute form of a path (GetFullPathNameW), so that no API looks the
// name up on a search path; "" when it cannot be made.
std::wstring FullPath(const std::wstring& path);
// The last component of a path, and the folder before it ("." for none).
std::wstring FolderOfPath(const std::wstring& path);

// The path as FileSystem::NativePath gives it: '/' between components (as
// every Windows file API and Info-ZIP's own output write it), and each
// existing component in the spelling it has on disk.
std::string NativePathOf(std::string_view path);

}  // namespace vx::platform::win32
