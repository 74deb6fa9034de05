// "Patchw32.dll": the entry point the updater looks up by name.
#include <exception>

#include "vxpatch/apply.h"
#include "vxpatch/errors.h"
#include "vxpatch_engine.h"

extern "C" __attribute__((visibility("default"))) uint32_t RTPatchApply32(const char* command,
                                                                          VxPatchCallback callback,
                                                                          int32_t /*wait*/) {
  // No exception may reach the caller, which is C.
  try {
    vxpatch::Listener listener;
    if (callback) {
      listener = [callback](uint32_t id, void* param) { return callback(id, param) != nullptr; };
    }
    return vxpatch::RunCommand(command ? command : "", listener);
  } catch (...) {
    return vxpatch::kOutOfMemory;
  }
}
