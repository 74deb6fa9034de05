// The engine's command text and the paths a patch names.
#include <cstdint>
#include <string_view>

#include "vxpatch/command.h"
#include "vxpatch/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vxpatch::Command command;
  if (vxpatch::ParseCommand(text, &command).ok() &&
      (command.target.find('"') != std::string::npos ||
       command.patch.find('"') != std::string::npos)) {
    __builtin_trap();  // a quote always ends a name
  }
  const std::string normal = vxpatch::NormalPatchPath(text);
  if (!normal.empty() && vxpatch::NormalPatchPath(normal) != normal) __builtin_trap();
  return 0;
}
