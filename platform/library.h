// Run-time library loading: a shared library opened by its explicit path,
// symbols looked up by name, and the library released again.
//
// Also the C contract of the binary patch engine, the one library the updater
// loads this way.
//
// Return conventions: null pointers mean failure, and the LoadError (when
// given) then says why. Nothing here throws. Loading and releasing may be
// done from any thread; a Library object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/service.h"

// The engine's functions are stdcall on 32-bit Windows and plain C elsewhere,
// and the exported name is decorated there.
#if defined(_WIN32) && !defined(_WIN64)
#define VX_PATCH_CALL __stdcall
#define VX_PATCH_ENTRY_NAME "RTPatchApply32@12"
#else
#define VX_PATCH_CALL
#define VX_PATCH_ENTRY_NAME "RTPatchApply32"
#endif

namespace vx::platform {

// The engine's progress callback: a message id and a parameter whose meaning
// depends on the id. Non-null tells the engine to go on, null to stop.
using PatchCallback = void*(VX_PATCH_CALL*)(uint32_t id, void* param);
// The engine's entry point: command text, callback, wait flag (always 1).
// Returns 0 on success, 32768 when busy, 32769 when the callback stopped it,
// or an engine error number.
using PatchApplyFunction = uint32_t(VX_PATCH_CALL*)(const char* command, PatchCallback callback,
                                                    int32_t wait);

// The entry point's exported name on this platform.
inline constexpr std::string_view kPatchEngineEntryName = VX_PATCH_ENTRY_NAME;

// Why a load or a lookup failed. Codes are numbered as the Windows loader
// numbers them, so that logs read the same on every platform.
inline constexpr int kLibraryLoadFailed = 126;  // ERROR_MOD_NOT_FOUND
inline constexpr int kSymbolNotFound = 127;     // ERROR_PROC_NOT_FOUND

struct LoadError {
  int code = 0;
  std::string text;  // the system loader's own explanation
};

// A loaded library. Destroying it releases the library; pointers obtained
// from Symbol must not be used afterwards.
class Library {
 public:
  virtual ~Library() = default;
  // The address of an exported symbol, or nullptr (error set) when it has none.
  virtual void* Symbol(std::string_view name, LoadError* error) = 0;
};

class LibraryLoader {
 public:
  virtual ~LibraryLoader() = default;
  // Loads the library file at `path` (game notation; a relative path is taken
  // in the current folder, never looked up on a search path). Its symbols stay
  // private to it. Returns nullptr (error set) when it cannot be loaded.
  virtual std::unique_ptr<Library> Load(std::string_view path, LoadError* error) = 0;
};

LibraryLoader& Libraries();
ServiceSlot<LibraryLoader>& LibrariesSlot();

}  // namespace vx::platform
