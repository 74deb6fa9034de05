// "Patchw32.dll": the entry point the updater looks up by name.
#include <exception>

#include "vxpatch/apply.h"
#include "vxpatch/errors.h"
#include "vxpatch_engine.h"

// The one symbol the library exports: on Windows by dllexport (stdcall, so by the
// name "RTPatchApply32@12"), elsewhere by visibility and exports.map.
#ifdef _WIN32
#define VXPATCH_EXPORT __declspec(dllexport)
#else
#define VXPATCH_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VXPATCH_EXPORT uint32_t VXPATCH_CALL RTPatchApply32(const char* command,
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
