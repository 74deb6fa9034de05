// The Win32 file layer's own helpers, for the other services of this layer.
#pragma once

#include "platform/win32/windows_api.h"

#include <string>

#include "platform/files.h"

namespace vx::platform::win32 {

// The handle of a file that this layer opened; INVALID_HANDLE_VALUE for a
// File of any other kind (a test's wrapper, say). Owned by the File.
HANDLE HandleOf(File& file);

// A new, empty file beside `target` (same folder, a name of its own), opened
// for writing; sets *temp to its path. INVALID_HANDLE_VALUE on failure.
HANDLE CreateBeside(const std::wstring& target, std::wstring* temp);

// Puts the complete file at `temp` (written through `out`, which this closes)
// in place of `target`: flushed, then renamed over it with the rename written
// through. Any failure removes `temp` and leaves `target` as it was.
bool InstallBeside(HANDLE out, bool written, const std::wstring& temp, const std::wstring& target);

}  // namespace vx::platform::win32
