// Library loading with LoadLibraryExW on the library's whole path, so that
// the loader never looks for it elsewhere; the libraries it needs are looked
// for beside it first. The system's error boxes for a damaged file are off
// during the load: the updater reports the failure itself.
#include "platform/win32/windows_api.h"

#include "platform/library.h"
#include "platform/win32/paths.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_errors.h"

namespace vx::platform::win32 {
namespace {

void SetError(LoadError* error, int code, DWORD system_error) {
  if (!error) return;
  error->code = code;
  error->text = ErrorText(system_error);
}

class Win32Library : public Library {
 public:
  explicit Win32Library(HMODULE module) : module_(module) {}
  ~Win32Library() override { FreeLibrary(module_); }
  Win32Library(const Win32Library&) = delete;
  Win32Library& operator=(const Win32Library&) = delete;

  void* Symbol(std::string_view name, LoadError* error) override {
    FARPROC address = GetProcAddress(module_, std::string(name).c_str());
    if (!address) SetError(error, kSymbolNotFound, GetLastError());
    return reinterpret_cast<void*>(address);
  }

 private:
  HMODULE module_;
};

class Win32Loader : public LibraryLoader {
 public:
  std::unique_ptr<Library> Load(std::string_view path, LoadError* error) override {
    std::wstring full = FullPath(WidePath(path));
    if (full.empty()) {
      if (error) *error = {kLibraryLoadFailed, path.empty() ? "empty library path" : "bad path"};
      return nullptr;
    }
    // A missing file is told here: LoadLibraryExW would otherwise look for the name elsewhere.
    if (GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES) {
      SetError(error, kLibraryLoadFailed, GetLastError());
      return nullptr;
    }
    DWORD old_mode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
    HMODULE module = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    DWORD load_error = GetLastError();
    SetThreadErrorMode(old_mode, nullptr);
    if (!module) {
      SetError(error, kLibraryLoadFailed, load_error);
      return nullptr;
    }
    return std::make_unique<Win32Library>(module);
  }
};

Win32Loader g_loader;

}  // namespace

void InstallLibraries() { LibrariesSlot().Exchange(&g_loader); }

}  // namespace vx::platform::win32
