#include "platform/win32/program_arguments.h"

#include "platform/win32/windows_api.h"
// After windows.h: the shell header needs its types.
#include <shellapi.h>

#include "platform/win32/utf16.h"

namespace vx::platform::win32 {

std::vector<std::string> ProgramArguments() {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 0; i < count; ++i) args.push_back(ToUtf8(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace vx::platform::win32
