// Starting a program on Win32: one command line quoted from an argument
// vector, an explicit program path (never looked up on a search path), and
// standard handles passed on without leaking any other handle.
#pragma once

#include "platform/win32/windows_api.h"

#include <string>
#include <vector>

namespace vx::platform::win32 {

// The command line that gives `argv` back to a program whose C runtime splits
// its command line as CommandLineToArgvW does. False when it cannot: argv[0]
// holding a '"', a text that is not valid UTF-8, or a line too long.
bool BuildCommandLine(const std::vector<std::string>& argv, std::wstring* line);

struct ChildStart {
  std::wstring program;  // whole path of the executable
  std::wstring command_line;
  DWORD flags = 0;  // CreateProcessW's creation flags
  // The child's standard handles; when all are null it inherits none.
  HANDLE std_input = nullptr;
  HANDLE std_output = nullptr;
  HANDLE std_error = nullptr;
  // A CREATE_UNICODE_ENVIRONMENT block, or null for ours.
  const wchar_t* environment = nullptr;
};

// Creates the process. Starts are serialised, and only the standard handles
// given are inheritable while one is made, so that no child ever inherits a
// handle meant for another (a pipe it would then hold open). False with the
// system's error left for GetLastError when it cannot be created.
bool StartChild(const ChildStart& start, PROCESS_INFORMATION* info);

}  // namespace vx::platform::win32
