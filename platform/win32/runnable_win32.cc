// Windows starts any executable file that can be read: nothing to change
// but to check that the file is there.
#include "platform/win32/windows_api.h"

#include "platform/runnable.h"
#include "platform/win32/paths.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/utf16.h"

namespace vx::platform::win32 {
namespace {

class Win32Runnable : public RunnableFiles {
 public:
  bool MakeRunnable(std::string_view path) override {
    std::wstring wide = WidePath(path);
    DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
};

Win32Runnable g_runnable;

}  // namespace

void InstallRunnable() { RunnableSlot().Exchange(&g_runnable); }

}  // namespace vx::platform::win32
