// The second program of the engine's kill test: applies a patch through a counting disk
// that ends this process by TerminateProcess just before its call number DIE_BEFORE.
//   vxengine_child.exe TARGET PATCH DIE_BEFORE
// The exit code is the apply's result, or CountingDisk::kKilled when it was killed.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <filesystem>
#include <string>

#include "tests/windows/engine_counting_disk.h"
#include "vxpatch/apply.h"

namespace {

std::string Utf8(const wchar_t* text) {
  const std::u8string utf8 = std::filesystem::path(text).u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace

int main() {
  using vxpatch::wintest::CountingDisk;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 4) return 100;
  CountingDisk disk(std::stoull(argv[3]));
  vxpatch::ApplyOptions options;
  options.skip_new = true;
  options.disk = &disk;
  return static_cast<int>(vxpatch::ApplyPatch(Utf8(argv[1]), Utf8(argv[2]), options, nullptr));
}
