// Library loading with dlopen. The path is made explicit before it is handed
// to the loader: a name without a '/' would otherwise be searched for on the
// library path instead of being taken from the game folder.
#include <dlfcn.h>

#include <mutex>

#include "platform/files.h"
#include "platform/library.h"
#include "platform/posix/services_posix.h"

namespace vx::platform {
namespace {

// dlerror() is a per-thread text, but some C libraries share it; reading it
// under one lock keeps two loading threads from seeing each other's reasons.
std::mutex g_dlerror_mu;

void SetError(LoadError* error, int code) {
  if (!error) return;
  error->code = code;
  const char* text = dlerror();
  error->text = text ? text : "unknown loader error";
}

class DlLibrary : public Library {
 public:
  explicit DlLibrary(void* handle) : handle_(handle) {}
  ~DlLibrary() override { dlclose(handle_); }

  void* Symbol(std::string_view name, LoadError* error) override {
    std::lock_guard<std::mutex> lock(g_dlerror_mu);
    dlerror();
    void* address = dlsym(handle_, std::string(name).c_str());
    if (!address) SetError(error, kSymbolNotFound);
    return address;
  }

 private:
  void* handle_;
};

class DlLoader : public LibraryLoader {
 public:
  std::unique_ptr<Library> Load(std::string_view path, LoadError* error) override {
    std::string native = Files().NativePath(path);
    if (native.empty()) {
      if (error) *error = {kLibraryLoadFailed, "empty library path"};
      return nullptr;
    }
    if (native.front() != '/') {
      std::string folder = Files().CurrentDirectory();
      native = (folder.empty() ? std::string(".") : folder) + "/" + native;
    }
    std::lock_guard<std::mutex> lock(g_dlerror_mu);
    dlerror();
    void* handle = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      SetError(error, kLibraryLoadFailed);
      return nullptr;
    }
    return std::make_unique<DlLibrary>(handle);
  }
};

DlLoader g_loader;

}  // namespace

}  // namespace vx::platform

namespace vx::platform::posix {

void InstallLibraries() { LibrariesSlot().Exchange(&g_loader); }

}  // namespace vx::platform::posix
