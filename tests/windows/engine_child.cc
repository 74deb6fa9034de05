// The second program of the engine's kill test: applies a patch through a counting disk
// that ends this process by TerminateProcess just before its call number DIE_BEFORE.
//   vxengine_child.exe TARGET PATCH DIE_BEFORE
// The exit code is the apply's result, or CountingDisk::kKilled when it was killed.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

#include "tests/windows/engine_windows_util.h"

int main() {
  using namespace vxpatch::wintest;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 4) return 100;
  CountingDisk disk(std::stoull(argv[3]));
  vxpatch::ApplyOptions options;
  options.skip_new = true;
  options.disk = &disk;
  return static_cast<int>(
      vxpatch::ApplyPatch(Str(fs::path(argv[1])), Str(fs::path(argv[2])), options, nullptr));
}
