// The URL cache of WinINet: the system's copies of fetched addresses.
#include <windows.h>
#include <wininet.h>

#include <memory>
#include <vector>

#include "platform/http_client.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/utf16.h"

namespace vx::platform {
namespace {

class WinInetCacheEnumeration : public UrlCacheEnumeration {
 public:
  ~WinInetCacheEnumeration() override {
    if (find_) FindCloseUrlCache(find_);
  }

  bool Next(size_t buffer_size, std::string* url) override {
    if (done_ || buffer_size < sizeof(INTERNET_CACHE_ENTRY_INFOW) || buffer_size > MAXDWORD) {
      done_ = true;
      return false;
    }
    // 8-byte aligned, as the record's 64-bit members want.
    std::vector<uint64_t> storage((buffer_size + 7) / 8);
    auto* entry = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(storage.data());
    DWORD size = static_cast<DWORD>(buffer_size);
    bool found;
    if (!find_) {
      find_ = FindFirstUrlCacheEntryW(nullptr, entry, &size);
      found = find_ != nullptr;
    } else {
      found = FindNextUrlCacheEntryW(find_, entry, &size);
    }
    // No further entry, or one whose record does not fit: the walk ends.
    if (!found || !entry->lpszSourceUrlName) {
      done_ = true;
      return false;
    }
    *url = win32::ToUtf8(entry->lpszSourceUrlName);
    return true;
  }

 private:
  HANDLE find_ = nullptr;
  bool done_ = false;
};

class WinInetUrlCache : public UrlCache {
 public:
  std::unique_ptr<UrlCacheEnumeration> Enumerate() override {
    return std::make_unique<WinInetCacheEnumeration>();
  }
  uint32_t DeleteEntry(std::string_view url) override {
    if (DeleteUrlCacheEntryW(win32::ToUtf16(url).c_str())) return 0;
    return GetLastError();
  }
};

WinInetUrlCache g_cache;

}  // namespace
}  // namespace vx::platform

namespace vx::platform::win32 {

void InstallCache() { CacheSlot().Exchange(&g_cache); }

}  // namespace vx::platform::win32
