// Game-notation paths turned into the paths the Windows API takes, and back
// into the native notation of FileSystem::NativePath. Every Win32 service
// converts its paths through these, so a name means the same everywhere.
#pragma once

#include <string>
#include <string_view>

namespace vx::platform::win32 {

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
