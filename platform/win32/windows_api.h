// The Windows API headers, for every file of this layer. windows.h defines
// macros for the ANSI/wide pairs (CreateDirectory for CreateDirectoryW...)
// that would also rename the platform interfaces' methods of those names in
// the files that include it, and only there; they are undone here, and this
// layer calls the wide functions by their own names.
#pragma once

#include <winsock2.h>
// After winsock2.h: on its own, windows.h would bring the old winsock.h.
#include <windows.h>

#undef CopyFile
#undef CreateDirectory
#undef DeleteFile
#undef GetModuleFileName
#undef MoveFile
#undef RemoveDirectory
#undef SetCurrentDirectory
